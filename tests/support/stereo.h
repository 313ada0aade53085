#pragma once
// Two channels of samples and the pointer array a block call takes, for the
// engine's calls and a host's alike.

#include <cstddef>
#include <vector>

namespace quorvane::test {

template <typename Sample>
struct Stereo {
    explicit Stereo(std::size_t frames) : left(frames), right(frames) {}
    std::vector<Sample> left, right;
    Sample* channels[2] = {nullptr, nullptr};
    // Set anew on each call, so that a copy points at its own channels.
    Sample** pointers() {
        channels[0] = left.data();
        channels[1] = right.data();
        return channels;
    }
    std::size_t frames() const { return left.size(); }
};

} // namespace quorvane::test
