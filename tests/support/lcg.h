#pragma once
// A small linear congruential generator for test signals: integer arithmetic
// only, so every build draws the same sequence.

#include <cstdint>

namespace quorvane::test {

class Lcg {
public:
    explicit Lcg(std::uint32_t seed) : state_(seed) {}
    std::uint32_t next() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_;
    }
    // Uniform in [-1, 1), exact in double on every build.
    double uniform() { return static_cast<double>(next() >> 8) * 0x1p-23 - 1.0; }

private:
    std::uint32_t state_;
};

} // namespace quorvane::test
