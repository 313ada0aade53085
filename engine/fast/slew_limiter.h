#pragma once
// Pass 5 of the fast kernel (see passes.h): the golden slew limiter for the
// samples pass 4 flagged. Include only from the kernel files.

#include <cstdint>
#include <cstring>

#include "engine/stages.h"

namespace quorvane {
namespace {

// The next frame from n on whose channel is flagged, or frames.
inline int nextFlagged(const std::uint64_t* flags, int channel, int n, int frames) {
    constexpr std::uint64_t kChannelBits = 0x5555555555555555u;
    int bit = 2 * n + channel;
    while (bit < 2 * frames) {
        const int word = bit >> 6;
        const std::uint64_t pending =
            flags[word] & (kChannelBits << channel) & (~std::uint64_t{0} << (bit & 63));
        if (pending != 0) {
            const int found = (word * 64 + __builtin_ctzll(pending)) >> 1;
            return found < frames ? found : frames;
        }
        bit = (word + 1) * 64;
    }
    return frames;
}

inline bool sameBitsOf(double a, double b) {
    std::uint64_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

// Pass 5: goldenSlewLimiter itself for the flagged samples and the three
// after each one it changed (their history is then not pass 4's). Where it
// does not limit, out = y and h[0] = y × golden + y × older: what pass 4
// stored, bit for bit, so a sample whose out and h[0] come out unchanged
// leaves the later flags valid. False if a changed h[0] is beyond the
// runaway limit or NaN (the reference kernel restarts the channel then).
[[gnu::noinline]] inline bool limitFlagged(double* y, double* h, const std::uint64_t* flags, int frames,
                                           double threshold) {
    for (int channel = 0; channel < 2; ++channel) {
        int lastChanged = -8;
        int n = 0;
        for (;;) {
            if (n - lastChanged > 3) {
                n = nextFlagged(flags, channel, n, frames);
            }
            if (n >= frames) {
                break;
            }
            double* const hn = h + 2 * n + channel;
            double* const yn = y + 2 * n + channel;
            double history[3] = {hn[-2], hn[-4], hn[-6]};
            const double out = goldenSlewLimiter(*yn, history, threshold);
            if (!sameBitsOf(out, *yn) || !sameBitsOf(history[0], *hn)) {
                if (!(__builtin_fabs(history[0]) <= kRunawayLimit)) {
                    return false;
                }
                *hn = history[0];
                *yn = out;
                lastChanged = n;
            }
            ++n;
        }
    }
    return true;
}

} // namespace
} // namespace quorvane
