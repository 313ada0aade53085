#pragma once
// What the fast block calls (fast.cpp) hand to the per-instruction-set
// kernels (fast_sse2.cpp, fast_avx2.cpp): the block's values in the form the
// kernels use, and one entry per set and sample type that processes one
// chunk of frames.

#include <cstdint>

#include "engine/setup.h"
#include "engine/state.h"

namespace quorvane {

// Frames per chunk: every block is processed in pieces of at most this many,
// so that the kernels' scratch space is a fixed few KiB on the stack. A
// multiple of four.
inline constexpr int kChunkFrames = 128;

// How the low half of Drive forms the sine blend's value z from the clamped
// curve Q (see sineBlend in stages.h).
enum class LowDrive {
    // driveLow is +0.0 or -0.0 (Drive 0): Q × driveLow is then a zero, of
    // driveLow's sign unless Q is negative, which it is only where x is not
    // zero and the sum is x's term anyway; so z = (1 - driveLow) × x +
    // driveLow, the same bits without computing Q.
    Zero,
    Blend, // 1.0 > driveLow otherwise: z = (1 - driveLow) × x + Q × driveLow
    Full,  // z = Q
};

struct ChunkSetup {
    double lowpassCoef;
    double asymmetryDivisor;
    // 1 / asymmetryDivisor when the divisor is a power of two (Drive from
    // 0.5 up makes it 4.0): dividing by a power of two and multiplying by its
    // reciprocal round the same exact quotient, so the bits are the same.
    double divisorReciprocal;
    bool divideByReciprocal;
    LowDrive lowDrive;
    double driveLow;
    double lowComplement; // 1.0 - driveLow
    bool highDrive;       // driveHigh > 0.0
    double driveHigh;
    double highComplement; // 1.0 - driveHigh
    double slewThreshold;
    bool applyGain; // 1.0 > outputGain
    double outputGain;
};

ChunkSetup chunkSetupFor(const BlockSetup& setup);

// Each processes frames (a multiple of four up to kChunkFrames, or two) frames
// of the two channels
// exactly as the reference kernel would, and returns true; or, if the chunk
// takes a turn the kernel leaves to the reference (a skipped shaper, a
// channel restarted after running away), returns false having written nothing, neither to the
// outputs nor to the state. All inputs are read before any output is written.
namespace kernels {

bool chunkSse2(EngineState& state, const ChunkSetup& setup, const float* inL, const float* inR, float* outL,
               float* outR, int frames);
bool chunkSse2(EngineState& state, const ChunkSetup& setup, const double* inL, const double* inR, double* outL,
               double* outR, int frames);
bool chunkAvx2(EngineState& state, const ChunkSetup& setup, const float* inL, const float* inR, float* outL,
               float* outR, int frames);
bool chunkAvx2(EngineState& state, const ChunkSetup& setup, const double* inL, const double* inR, double* outL,
               double* outR, int frames);

// The SSE2 kernel's fused multiply-add (two-product, two-sum and a sum
// rounded to odd), lane by lane as the kernel runs it, falling back to
// fusedMultiplyAdd outside the range where the construction is exact.
double sse2FusedMultiplyAdd(double a, double b, double c);

} // namespace kernels
} // namespace quorvane
