#pragma once
// The engine's per-instance memories. Held inline by the effect object for its
// whole life, never reset, shared by the 32-bit and 64-bit block calls.

#include <cstdint>

namespace quorvane {

struct EngineState {
    double lowpassLeftA = 0.0;
    double lowpassRightA = 0.0;
    double lowpassLeftB = 0.0;
    double lowpassRightB = 0.0;
    // [0] the smoothed previous output, [1] and [2] the two earlier values of [0].
    double slewLeft[3] = {0.0, 0.0, 0.0};
    double slewRight[3] = {0.0, 0.0, 0.0};
    // true: filter set A serves the current sample; flips after every sample,
    // so the first sample after creation is served by set B.
    bool useSetA = false;
    double finalDiffLeft[4] = {0.0, 0.0, 0.0, 0.0};
    double finalDiffRight[4] = {0.0, 0.0, 0.0, 0.0};
    double shapeDiffLeftA[4] = {0.0, 0.0, 0.0, 0.0};
    double shapeDiffLeftB[4] = {0.0, 0.0, 0.0, 0.0};
    double shapeDiffRightA[4] = {0.0, 0.0, 0.0, 0.0};
    double shapeDiffRightB[4] = {0.0, 0.0, 0.0, 0.0};
    // xorshift words of the dither and of the tiny-input replacement; never zero.
    std::uint32_t noiseLeft = 0;
    std::uint32_t noiseRight = 0;

    // Every memory zero, then noiseLeft and noiseRight seeded, in that order,
    // from the C library's rand() (which the engine never seeds itself).
    EngineState();
    // Every memory zero and the given noise words: for tests and tools that
    // need a known sequence.
    EngineState(std::uint32_t noiseLeftWord, std::uint32_t noiseRightWord);
};

// One noise word from rand(): the 32-bit negation of a draw, drawn again while
// it lies below 16386 (that is, only for a draw of 0).
std::uint32_t seedNoiseWord();

// The memories of one channel back to 0.0 (both filter sets, the shaper and
// sine-blend memories and the slew history); the noise words and the
// alternation flag stay. Used to recover from a non-finite result.
void clearLeftMemories(EngineState& state);
void clearRightMemories(EngineState& state);

// Every field equal, bit for bit (memcmp would also compare padding).
bool sameBits(const EngineState& a, const EngineState& b);

} // namespace quorvane
