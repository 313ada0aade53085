#pragma once
// A 64-bit FNV-1a digest of exact bits: samples, states, anything whose every
// bit must agree between builds.

#include <cstdint>
#include <cstring>

namespace quorvane::test {

class Digest {
public:
    void addBytes(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            hash_ ^= bytes[i];
            hash_ *= 0x100000001B3ull;
        }
    }
    // Little-endian bytes of the value's bits, so every build hashes alike.
    template <typename T>
    void add(T value) {
        static_assert(sizeof(T) <= 8, "scalar values only");
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof(T));
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            const unsigned char byte = static_cast<unsigned char>(bits >> (8 * i));
            addBytes(&byte, 1);
        }
    }
    std::uint64_t value() const { return hash_; }

private:
    std::uint64_t hash_ = 0xCBF29CE484222325ull;
};

} // namespace quorvane::test
