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
// so that the kernels' scratch space is fixed (about 9 KiB on the stack). A
// multiple of eight.
inline constexpr int kChunkFrames = 128;

// How the low half of Drive forms the sine blend's value z from the clamped
// curve Q (see sineBlend in stages.h).
enum class LowDrive {
    Blend, // 1.0 > driveLow: z = (1 - driveLow) × x + Q × driveLow
    Full,  // z = Q
};

struct ChunkSetup {
    double lowpassCoef;
    double asymmetryDivisor;
    LowDrive lowDrive;
    double driveLow;
    double lowComplement; // 1.0 - driveLow
    bool highDrive;       // driveHigh > 0.0; otherwise the plain sine S is not needed
    double driveHigh;
    double highComplement; // 1.0 - driveHigh
    double slewThreshold;
    bool applyGain; // 1.0 > outputGain
    double outputGain;
};

ChunkSetup chunkSetupFor(const BlockSetup& setup);

// Each processes frames (even, at most kChunkFrames) frames of the two
// channels exactly as the reference kernel would, and returns true; or, if
// the chunk takes a turn the kernel leaves to the reference (a skipped
// shaper, a channel restarted after running away), returns false having
// written nothing, neither to the outputs nor to the state. All inputs are
// read before any output is written.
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
