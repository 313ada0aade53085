#pragma once
// The bits of a sample, for comparing outputs exactly and showing them in a
// failure message.

#include <cstdint>
#include <cstring>

namespace quorvane::test {

template <typename Sample>
std::uint64_t bitsOf(Sample v) {
    static_assert(sizeof(Sample) <= sizeof(std::uint64_t), "scalar samples only");
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof v);
    return bits;
}

} // namespace quorvane::test
