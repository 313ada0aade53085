#include "plugin/core/text.h"

#include <cmath>

namespace quorvane {

namespace {

char digitChar(std::uint32_t digit) { return static_cast<char>('0' + digit); }

// Appends the decimal digits of value, without leading zeros, at text[pos];
// answers the position after the last digit.
int appendDigits(char* text, int pos, std::uint32_t value) {
    char reversed[10];
    int count = 0;
    do {
        reversed[count++] = digitChar(value % 10u);
        value /= 10u;
    } while (value != 0u);
    while (count > 0) {
        text[pos++] = reversed[--count];
    }
    return pos;
}

ValueText literal(const char* text) {
    ValueText result;
    for (int i = 0; text[i] != '\0' && i < ValueText::kCapacity - 1; ++i) {
        result.text[i] = text[i];
    }
    return result;
}

} // namespace

ValueText wholeNumberText(std::int32_t value) {
    constexpr std::int32_t kHugeFrom = 100000000;
    if (value >= kHugeFrom) {
        return literal("Huge!");
    }
    ValueText result;
    int pos = 0;
    // The magnitude in unsigned arithmetic, so that the most negative value
    // has one too.
    auto magnitude = static_cast<std::uint32_t>(value);
    if (value < 0) {
        result.text[pos++] = '-';
        magnitude = 0u - magnitude;
    }
    appendDigits(result.text, pos, magnitude);
    return result;
}

ValueText decimalText(float value) {
    constexpr int kPositions = 8;
    double v = static_cast<double>(value);
    if (std::isnan(v)) {
        return literal("NaN");
    }
    ValueText result;
    char* buffer = result.text;
    int pos = 0;
    if (v < 0.0) {
        buffer[pos++] = '-';
        v = -v;
    }
    // The integer digits and the point must fit: below 10^7, or 10^6 after a sign.
    const double whole = std::floor(v);
    const double wholeLimit = pos == 0 ? 1.0e7 : 1.0e6;
    if (!(whole < wholeLimit)) {
        return literal("Huge!");
    }
    pos = appendDigits(buffer, pos, static_cast<std::uint32_t>(whole));
    buffer[pos++] = '.';
    // The fraction, scaled so that its kept digits are the integer part, is
    // written from the last position backwards: truncated, never rounded.
    double scale = 1.0;
    for (int i = pos; i < kPositions; ++i) {
        scale *= 10.0;
    }
    double fraction = std::fmod(v, 1.0) * scale;
    for (int i = kPositions - 1; i >= pos; --i) {
        if (fraction <= 0.0) {
            buffer[i] = '0';
        } else {
            buffer[i] = digitChar(static_cast<std::uint32_t>(std::fmod(fraction, 10.0)));
            fraction /= 10.0;
        }
    }
    buffer[kPositions] = '\0';
    return result;
}

} // namespace quorvane
