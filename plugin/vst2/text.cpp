#include "plugin/vst2/text.h"

#include <cmath>
#include <cstdint>

namespace quorvane::vst2 {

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

} // namespace

bool copyText(char* text, const char* source, VstInt32 limit) {
    if (text == nullptr) {
        return false;
    }
    if (limit < 0) {
        limit = 0;
    }
    VstInt32 i = 0;
    if (source != nullptr) {
        for (; i < limit && source[i] != '\0'; ++i) {
            text[i] = source[i];
        }
    }
    for (; i < limit; ++i) {
        text[i] = '\0';
    }
    text[limit] = '\0';
    return true;
}

void int2string(VstInt32 value, char* text, VstInt32 maxLen) {
    constexpr VstInt32 kHugeFrom = 100000000;
    char buffer[16];
    if (value >= kHugeFrom) {
        copyText(text, "Huge!", maxLen);
        return;
    }
    int pos = 0;
    // The magnitude in unsigned arithmetic, so that the most negative value
    // has one too.
    std::uint32_t magnitude = static_cast<std::uint32_t>(value);
    if (value < 0) {
        buffer[pos++] = '-';
        magnitude = 0u - magnitude;
    }
    pos = appendDigits(buffer, pos, magnitude);
    buffer[pos] = '\0';
    copyText(text, buffer, maxLen);
}

void float2string(float value, char* text, VstInt32 maxLen) {
    constexpr int kPositions = 8;
    double v = static_cast<double>(value);
    if (std::isnan(v)) {
        copyText(text, "NaN", maxLen);
        return;
    }
    // Room for any 32-bit digit string; the limit below keeps it to 8 positions.
    char buffer[16];
    int pos = 0;
    if (v < 0.0) {
        buffer[pos++] = '-';
        v = -v;
    }
    // The integer digits and the point must fit: below 10^7, or 10^6 after a sign.
    const double whole = std::floor(v);
    const double wholeLimit = pos == 0 ? 1.0e7 : 1.0e6;
    if (!(whole < wholeLimit)) {
        copyText(text, "Huge!", maxLen);
        return;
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
    copyText(text, buffer, maxLen);
}

} // namespace quorvane::vst2
