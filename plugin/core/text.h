#pragma once
// The texts a parameter value is shown as, in every format, and the way
// back from a text a user typed to a value. Fixed-size results: nothing here
// allocates, so a host may ask from any thread.

#include <cstdint>

namespace quorvane {

// A text of at most kCapacity - 1 characters, always terminated.
struct ValueText {
    static constexpr int kCapacity = 32;
    char text[kCapacity] = {};
};

// The decimal digits of value with an optional "-"; "Huge!" from 100000000
// up.
ValueText wholeNumberText(std::int32_t value);

// Sign, integer digits, point, then fraction digits until 8 positions are
// used, truncated, never rounded: 0.7f shows as 0.699999, 1.0f as 1.000000,
// -0.5f as -0.50000. "Huge!" where the integer digits and the point do not
// fit, "NaN" for not a number.
ValueText decimalText(float value);

} // namespace quorvane
