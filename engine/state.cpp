#include "engine/state.h"

#include <cstdlib>
#include <cstring>

namespace quorvane {

namespace {

// A noise word must never be zero (xorshift would stay at zero); the
// negation of any non-zero draw of rand() is far above this bound.
constexpr std::uint32_t kSmallestNoiseSeed = 16386;

template <std::size_t N>
void clear(double (&memory)[N]) {
    for (double& m : memory) {
        m = 0.0;
    }
}

template <typename T>
bool sameBitsOf(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

} // namespace

std::uint32_t seedNoiseWord() {
    std::uint32_t word = 0;
    do {
        const int draw = std::rand();
        word = 0u - static_cast<std::uint32_t>(draw);
    } while (word < kSmallestNoiseSeed);
    return word;
}

EngineState::EngineState() {
    noiseLeft = seedNoiseWord();
    noiseRight = seedNoiseWord();
}

EngineState::EngineState(std::uint32_t noiseLeftWord, std::uint32_t noiseRightWord)
    : noiseLeft(noiseLeftWord), noiseRight(noiseRightWord) {}

void clearLeftMemories(EngineState& state) {
    state.lowpassLeftA = 0.0;
    state.lowpassLeftB = 0.0;
    clear(state.shapeDiffLeftA);
    clear(state.shapeDiffLeftB);
    clear(state.finalDiffLeft);
    clear(state.slewLeft);
}

void clearRightMemories(EngineState& state) {
    state.lowpassRightA = 0.0;
    state.lowpassRightB = 0.0;
    clear(state.shapeDiffRightA);
    clear(state.shapeDiffRightB);
    clear(state.finalDiffRight);
    clear(state.slewRight);
}

bool sameBits(const EngineState& a, const EngineState& b) {
    return sameBitsOf(a.lowpassLeftA, b.lowpassLeftA) && sameBitsOf(a.lowpassRightA, b.lowpassRightA) &&
           sameBitsOf(a.lowpassLeftB, b.lowpassLeftB) && sameBitsOf(a.lowpassRightB, b.lowpassRightB) &&
           sameBitsOf(a.slewLeft, b.slewLeft) && sameBitsOf(a.slewRight, b.slewRight) &&
           a.useSetA == b.useSetA && sameBitsOf(a.finalDiffLeft, b.finalDiffLeft) &&
           sameBitsOf(a.finalDiffRight, b.finalDiffRight) && sameBitsOf(a.shapeDiffLeftA, b.shapeDiffLeftA) &&
           sameBitsOf(a.shapeDiffLeftB, b.shapeDiffLeftB) &&
           sameBitsOf(a.shapeDiffRightA, b.shapeDiffRightA) &&
           sameBitsOf(a.shapeDiffRightB, b.shapeDiffRightB) && a.noiseLeft == b.noiseLeft &&
           a.noiseRight == b.noiseRight;
}

} // namespace quorvane
