#include "engine/fast.h"

#include <atomic>

#include "engine/cpu_features.h"
#include "engine/fast_chunk.h"
#include "engine/fast_dispatch.h"
#include "engine/reference.h"
#include "engine/setup.h"

#if !defined(__x86_64__) && !defined(__i386__)
#error "The fast kernel is written for x86 CPUs (SSE2 at least)."
#endif

namespace quorvane {

namespace {

using Chunk32 = bool (*)(EngineState&, const ChunkSetup&, const float*, const float*, float*, float*, int);
using Chunk64 = bool (*)(EngineState&, const ChunkSetup&, const double*, const double*, double*, double*, int);

struct KernelSet {
    KernelPath path;
    Chunk32 chunk32;
    Chunk64 chunk64;
};

constexpr KernelSet kSse2Kernels{KernelPath::Sse2, static_cast<Chunk32>(&kernels::chunkSse2),
                                 static_cast<Chunk64>(&kernels::chunkSse2)};
constexpr KernelSet kAvx2Kernels{KernelPath::Avx2Fma, static_cast<Chunk32>(&kernels::chunkAvx2),
                                 static_cast<Chunk64>(&kernels::chunkAvx2)};

const KernelSet* bestKernels() {
    return cpuRunsAvx2Fma() ? &kAvx2Kernels : &kSse2Kernels;
}

// Chosen at the first block call, by cpuid alone (no lock, guard or system
// call on the audio path); every call after that is one relaxed load.
std::atomic<const KernelSet*> gKernels{nullptr};

const KernelSet& activeKernels() {
    const KernelSet* kernels = gKernels.load(std::memory_order_relaxed);
    if (kernels == nullptr) {
        kernels = bestKernels();
        gKernels.store(kernels, std::memory_order_relaxed);
    }
    return *kernels;
}

Chunk32 chunkFor(const KernelSet& k, const float*) { return k.chunk32; }
Chunk64 chunkFor(const KernelSet& k, const double*) { return k.chunk64; }

template <class Sample>
void runFast(EngineState& state, float consoleType, float drive, float outputLevel, float sampleRate,
             const Sample* const* inputs, Sample* const* outputs, std::int32_t count) {
    const BlockSetup setup = computeBlockSetup(consoleType, drive, outputLevel, sampleRate);
    if (count <= 0) {
        return;
    }
    const ChunkSetup chunkSetup = chunkSetupFor(setup);
    const auto chunk = chunkFor(activeKernels(), inputs[0]);
    // The kernels take an even number of frames, and run best on multiples
    // of eight; an odd last frame goes through the reference kernel.
    const std::int32_t multipleOfEight = count - count % 8;
    std::int32_t at = 0;
    while (at < count) {
        std::int32_t frames = 1;
        if (at < multipleOfEight) {
            frames = multipleOfEight - at < kChunkFrames ? multipleOfEight - at : kChunkFrames;
        } else if (count - at >= 2) {
            frames = (count - at) / 2 * 2;
        }
        const Sample* in[2] = {inputs[0] + at, inputs[1] + at};
        Sample* out[2] = {outputs[0] + at, outputs[1] + at};
        if (frames == 1 || !chunk(state, chunkSetup, in[0], in[1], out[0], out[1], frames)) {
            // Nothing of this chunk was written: the reference kernel takes
            // it from the same inputs and state.
            referenceBlock(state, consoleType, drive, outputLevel, sampleRate, in, out, frames);
        }
        at += frames;
    }
}

} // namespace

ChunkSetup chunkSetupFor(const BlockSetup& b) {
    ChunkSetup s{};
    s.lowpassCoef = b.lowpassCoef;
    s.asymmetryDivisor = b.asymmetryDivisor;
    s.lowDrive = 1.0 > b.driveLow ? LowDrive::Blend : LowDrive::Full;
    s.driveLow = b.driveLow;
    s.lowComplement = 1.0 - b.driveLow;
    s.highDrive = b.driveHigh > 0.0;
    s.driveHigh = b.driveHigh;
    s.highComplement = 1.0 - b.driveHigh;
    s.slewThreshold = b.slewThreshold;
    s.applyGain = 1.0 > b.outputGain;
    s.outputGain = b.outputGain;
    return s;
}

bool kernelPathSupported(KernelPath path) {
    return path == KernelPath::Sse2 || cpuRunsAvx2Fma();
}

KernelPath activeKernelPath() {
    return activeKernels().path;
}

bool setKernelPathForTesting(KernelPath path) {
    if (!kernelPathSupported(path)) {
        return false;
    }
    gKernels.store(path == KernelPath::Sse2 ? &kSse2Kernels : &kAvx2Kernels, std::memory_order_relaxed);
    return true;
}

void fastBlock(EngineState& state, float consoleType, float drive, float outputLevel, float sampleRate,
               const float* const* inputs, float* const* outputs, std::int32_t count) {
    runFast(state, consoleType, drive, outputLevel, sampleRate, inputs, outputs, count);
}

void fastBlock(EngineState& state, float consoleType, float drive, float outputLevel, float sampleRate,
               const double* const* inputs, double* const* outputs, std::int32_t count) {
    runFast(state, consoleType, drive, outputLevel, sampleRate, inputs, outputs, count);
}

} // namespace quorvane
