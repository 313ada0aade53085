#include "plugin/core/parameters.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/fp_environment.h"

namespace quorvane {

namespace {

// The percent display's scale, applied in 32-bit float.
constexpr float kPercentScale = 200.0f;
static_assert(static_cast<double>(kPercentScale) == kDrivePercentMaximum,
              "Drive shows 0 to its maximum over 0..1");

// A host that sends p/200 for a whole percentage p gets p back from × 200
// within a few units in the last place; this is far below the 32-bit
// resolution of Drive (about 1e-5 % near the top).
constexpr double kWholePercentTolerance = 1e-9;

double clampedPlain(const ParameterRow& row, double plain) {
    if (std::isnan(plain)) {
        return plainDefault(row.index);
    }
    return std::fmin(std::fmax(plain, row.plainMinimum), row.plainMaximum);
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The text without blanks around it, as [begin, end).
void trim(const char*& begin, const char*& end) {
    while (begin < end && isBlank(*begin)) {
        ++begin;
    }
    while (end > begin && isBlank(end[-1])) {
        --end;
    }
}

bool sameLetters(const char* a, const char* aEnd, const char* b) {
    for (; a < aEnd; ++a, ++b) {
        if (*b == '\0' ||
            std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) {
            return false;
        }
    }
    return *b == '\0';
}

// A whole decimal number text in the C locale's form, whatever locale the
// host set: from_chars does not look at the locale.
bool parseNumber(const char* begin, const char* end, double& number) {
    if (begin < end && *begin == '+') {
        ++begin;
    }
    if (begin == end) {
        return false;
    }
    double parsed = 0.0;
    const auto [ptr, error] = std::from_chars(begin, end, parsed);
    if (error != std::errc() || ptr != end) {
        return false;
    }
    number = parsed;
    return true;
}

} // namespace

const ParameterRow* parameterRow(std::int32_t index) {
    if (index < 0 || index >= kParameterCount) {
        return nullptr;
    }
    return &kParameterRows[index];
}

const char* consoleNameShown(float consoleType) {
    const std::int32_t console = consoleIndexFor(consoleType);
    if (console < 0 || console >= kConsoleCount) {
        return nullptr;
    }
    return kConsoleTable[console].name;
}

const char* voicingName(int voicing) { return kConsoleTable[voicing].name; }

const char* voicingCharacter(int voicing) { return kConsoleTable[voicing].character; }

std::string voicingStem(int voicing) {
    std::string stem = voicingName(voicing);
    for (char& c : stem) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return stem;
}

std::int32_t drivePercentShown(float drive) {
    const float percent = drive * kPercentScale;
    if (percent >= 2147483648.0f) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (percent < -2147483648.0f) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(percent);
}

float consoleValueFor(int voicing) {
    return static_cast<float>(voicing) / static_cast<float>(kVoicingCount - 1);
}

float driveValueFor(double percent) {
    float value = static_cast<float>(percent / kDrivePercentMaximum);
    if (percent == std::floor(percent)) {
        const auto whole = static_cast<std::int32_t>(percent);
        while (drivePercentShown(value) < whole) {
            value = std::nextafter(value, 2.0f);
        }
    }
    return value;
}

float engineValueForPlain(Parameter parameter, double plain) {
    const EngineArithmetic arithmetic;
    const ParameterRow& row = kParameterRows[parameter];
    const double value = clampedPlain(row, plain);
    switch (row.display) {
    case DisplayRule::ConsoleName:
        return consoleValueFor(static_cast<int>(std::floor(value + 0.5)));
    case DisplayRule::WholePercent: {
        const double whole = std::nearbyint(value);
        return driveValueFor(std::fabs(value - whole) <= kWholePercentTolerance ? whole : value);
    }
    case DisplayRule::Decimal:
        break;
    }
    return static_cast<float>(value);
}

double plainForEngineValue(Parameter parameter, float value) {
    const EngineArithmetic arithmetic;
    const ParameterRow& row = kParameterRows[parameter];
    if (std::isnan(value)) {
        return plainDefault(parameter);
    }
    double plain = static_cast<double>(value);
    switch (row.display) {
    case DisplayRule::ConsoleName: {
        const std::int32_t console = consoleIndexFor(value);
        plain = console < 0 || console >= kConsoleCount ? 0.0 : static_cast<double>(console);
        break;
    }
    case DisplayRule::WholePercent:
        plain = static_cast<double>(value) * kDrivePercentMaximum;
        break;
    case DisplayRule::Decimal:
        break;
    }
    return std::fmin(std::fmax(plain, row.plainMinimum), row.plainMaximum);
}

double plainDefault(Parameter parameter) {
    const ParameterRow& row = kParameterRows[parameter];
    return plainForEngineValue(parameter, row.defaultValue);
}

double plainForNormalized(Parameter parameter, double normalized) {
    const EngineArithmetic arithmetic;
    const ParameterRow& row = kParameterRows[parameter];
    if (std::isnan(normalized)) {
        return plainDefault(parameter);
    }
    const double share = std::fmin(std::fmax(normalized, 0.0), 1.0);
    if (row.stepCount > 0) {
        const double steps = static_cast<double>(row.stepCount);
        return row.plainMinimum + std::fmin(steps, std::floor(share * (steps + 1.0)));
    }
    return row.plainMinimum + share * (row.plainMaximum - row.plainMinimum);
}

double normalizedForPlain(Parameter parameter, double plain) {
    const EngineArithmetic arithmetic;
    const ParameterRow& row = kParameterRows[parameter];
    const double offset = clampedPlain(row, plain) - row.plainMinimum;
    if (row.stepCount > 0) {
        return std::nearbyint(offset) / static_cast<double>(row.stepCount);
    }
    return offset / (row.plainMaximum - row.plainMinimum);
}

ValueText textForEngineValue(Parameter parameter, float value) {
    const EngineArithmetic arithmetic;
    ValueText result;
    switch (kParameterRows[parameter].display) {
    case DisplayRule::ConsoleName:
        if (const char* name = consoleNameShown(value)) {
            std::strncpy(result.text, name, ValueText::kCapacity - 1);
        }
        return result;
    case DisplayRule::WholePercent:
        if (std::isnan(value)) {
            std::strncpy(result.text, "NaN", ValueText::kCapacity - 1);
            return result;
        }
        return wholeNumberText(drivePercentShown(value));
    case DisplayRule::Decimal:
        return decimalText(value);
    }
    return result;
}

bool engineValueForText(Parameter parameter, const char* text, float& value) {
    if (text == nullptr) {
        return false;
    }
    const ParameterRow& row = kParameterRows[parameter];
    const char* begin = text;
    const char* end = text + std::strlen(text);
    trim(begin, end);
    if (row.display == DisplayRule::ConsoleName) {
        for (int k = 0; k < kVoicingCount; ++k) {
            if (sameLetters(begin, end, voicingName(k))) {
                value = consoleValueFor(k);
                return true;
            }
        }
    }
    if (row.label[0] != '\0') {
        // The unit may follow the number ("100 %", "100%").
        const std::size_t unit = std::strlen(row.label);
        if (static_cast<std::size_t>(end - begin) >= unit && std::strncmp(end - unit, row.label, unit) == 0) {
            end -= unit;
            trim(begin, end);
        }
    }
    const EngineArithmetic arithmetic;
    double number = 0.0;
    if (!parseNumber(begin, end, number) || !std::isfinite(number)) {
        return false;
    }
    value = engineValueForPlain(parameter, number);
    return true;
}

} // namespace quorvane
