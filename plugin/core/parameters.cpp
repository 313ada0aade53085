#include "plugin/core/parameters.h"

#include <cctype>
#include <cmath>
#include <limits>

#include "engine/setup.h"

namespace quorvane {

namespace {

// The percent display's scale, applied in 32-bit float.
constexpr float kPercentScale = 200.0f;

} // namespace

const char* consoleNameShown(float consoleType) {
    const std::int32_t console = consoleIndexFor(consoleType);
    if (console < 0 || console >= kConsoleCount) {
        return nullptr;
    }
    return kConsoleTable[console].name;
}

std::string voicingStem(int voicing) {
    std::string stem = kConsoleTable[voicing].name;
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

float consoleValueFor(int voicing) { return static_cast<float>(voicing) / 4.0f; }

float driveValueFor(double percent) {
    float value = static_cast<float>(percent / 200.0);
    if (percent == std::floor(percent)) {
        const auto whole = static_cast<std::int32_t>(percent);
        while (drivePercentShown(value) < whole) {
            value = std::nextafter(value, 2.0f);
        }
    }
    return value;
}

} // namespace quorvane
