#pragma once
// The driver of one chunk (the contract in chunk.h): the state into packs,
// the passes of passes.h in order, and the state back. Include only from
// the kernel files.

#include <cstdint>
#include <cstring>

#include "engine/fast/chunk.h"
#include "engine/fast/noise_feed.h"
#include "engine/fast/pack_groups.h"
#include "engine/fast/pack_math.h"
#include "engine/fast/passes.h"
#include "engine/fast/slew_limiter.h"
#include "engine/state.h"

namespace quorvane {
namespace {

// Frames of slew history kept before a chunk's first frame in ChunkScratch::h.
constexpr int kHistoryFrames = 8;

// Frames of noise words made before the lowpass pass where it replaces tiny
// inputs.
constexpr int kTinyWordsLead = 16;

// Scratch of one chunk, in frame order: frame n, channel c at [2n + c].
struct ChunkScratch {
    alignas(32) double x[kChunkFrames * 2];
    alignas(32) double y[kChunkFrames * 2];
    alignas(32) double k[kChunkFrames * 2];
    // h[0] of the slew limiters after each frame, after kHistoryFrames of
    // history (of which the last three come from the state).
    alignas(32) double h[(kChunkFrames + kHistoryFrames) * 2];
    alignas(32) std::uint32_t words[(kChunkFrames + 2) * 2];
    // Per frame and channel, whether the slew from the unlimited history
    // exceeds the threshold: bit 2n + c.
    std::uint64_t limitFlags[(kChunkFrames * 2 + 63) / 64];
};

// The unit each pass works on: wide ones for chunks whose frames are a
// multiple of kFrames, single packs for the rest. The per-set files choose.
template <class V>
struct NarrowLayout {
    using One = OnePack<V>;
    using Input = One;
    using Lowpass = One;
    using ShaperGain = One;
    using Blend = One;
    using Gain = One;
    using Predict = One;
    using Output = One;
    static constexpr int kFrames = 2;
};

// The chunk of the contract in chunk.h, pass after pass, on the units
// Layout names for each pass.
template <class Layout>
struct Kernel {
    template <class W>
    static typename W::One pack(double leftFirst, double rightFirst, double leftSecond, double rightSecond) {
        return W::oneFromLanes(leftFirst, rightFirst, leftSecond, rightSecond);
    }

    // A memory unit ending with the pack [left, right of frame 0's set (or of
    // frame -2); left, right of frame 1's set (or of frame -1)].
    template <class W>
    static Memory<W> memory(const double (&leftFirst)[4], const double (&rightFirst)[4], const double (&leftSecond)[4],
                            const double (&rightSecond)[4]) {
        return {W::endingWith(pack<W>(leftFirst[0], rightFirst[0], leftSecond[0], rightSecond[0])),
                W::endingWith(pack<W>(leftFirst[1], rightFirst[1], leftSecond[1], rightSecond[1])),
                W::endingWith(pack<W>(leftFirst[2], rightFirst[2], leftSecond[2], rightSecond[2])),
                W::endingWith(pack<W>(leftFirst[3], rightFirst[3], leftSecond[3], rightSecond[3]))};
    }

    template <class W>
    static void commit(const Memory<W>& m, double (&leftFirst)[4], double (&rightFirst)[4], double (&leftSecond)[4],
                       double (&rightSecond)[4]) {
        const typename W::One last[4] = {W::last(m.e0), W::last(m.e1), W::last(m.e2), W::last(m.e3)};
        for (int k = 0; k < 4; ++k) {
            alignas(32) double lanes[4];
            W::storeOne(lanes, last[k]);
            leftFirst[k] = lanes[0];
            rightFirst[k] = lanes[1];
            leftSecond[k] = lanes[2];
            rightSecond[k] = lanes[3];
        }
    }

    // frames: a positive multiple of Layout::kFrames, at most kChunkFrames.
    template <class Sample>
    static bool chunk(EngineState& st, const ChunkSetup& s, const Sample* inL, const Sample* inR, Sample* outL,
                      Sample* outR, int frames) {
        ChunkScratch c;
        const bool firstIsA = st.useSetA;
        double& lowLeftFirst = firstIsA ? st.lowpassLeftA : st.lowpassLeftB;
        double& lowRightFirst = firstIsA ? st.lowpassRightA : st.lowpassRightB;
        double& lowLeftSecond = firstIsA ? st.lowpassLeftB : st.lowpassLeftA;
        double& lowRightSecond = firstIsA ? st.lowpassRightB : st.lowpassRightA;
        double(&shapeLeftFirst)[4] = firstIsA ? st.shapeDiffLeftA : st.shapeDiffLeftB;
        double(&shapeRightFirst)[4] = firstIsA ? st.shapeDiffRightA : st.shapeDiffRightB;
        double(&shapeLeftSecond)[4] = firstIsA ? st.shapeDiffLeftB : st.shapeDiffLeftA;
        double(&shapeRightSecond)[4] = firstIsA ? st.shapeDiffRightB : st.shapeDiffRightA;

        using InputPass = Passes<typename Layout::Input>;
        NoiseFeed noise{{st.noiseLeft, st.noiseRight}, c.words};
        c.words[0] = st.noiseLeft;
        c.words[1] = st.noiseRight;
        // The words are made across the passes, each making its share (in
        // eighths of the chunk) as it goes; the first ones in the input pass,
        // so that a lowpass pass that replaces tiny inputs reads each unit's
        // words some iterations after they were made (a load right after the
        // narrow stores that wrote its words would wait for them to reach
        // the cache), and all the rest in that pass then.
        noise.plan(frames < kTinyWordsLead ? frames : kTinyWordsLead, frames / Layout::Input::kFrames);
        const bool anyTiny = InputPass::readInputs(inL, inR, frames, c.x, noise);
        int share = 0;
        auto plan = [&](int eighths, int unitFrames) {
            share += eighths;
            noise.plan(anyTiny ? frames : frames * share / 8, frames / unitFrames);
        };

        typename Layout::Lowpass::Lowpass lowpass =
            pack<typename Layout::Lowpass>(lowLeftFirst, lowRightFirst, lowLeftSecond, lowRightSecond);
        plan(1, Layout::Lowpass::kFrames);
        if (!Passes<typename Layout::Lowpass>::lowpassAndCurve(c.x, c.y, c.k, frames, s, lowpass, noise,
                                                               anyTiny)) {
            return false;
        }
        Memory<typename Layout::ShaperGain> shaperMemory =
            memory<typename Layout::ShaperGain>(shapeLeftFirst, shapeRightFirst, shapeLeftSecond, shapeRightSecond);
        plan(1, Layout::ShaperGain::kFrames);
        Passes<typename Layout::ShaperGain>::shapeGain(c.x, c.y, c.k, frames, shaperMemory, noise);

        plan(s.highDrive == HighDrive::Off ? 3 : 2, Layout::Blend::kFrames);
        Passes<typename Layout::Blend>::blendLowHalf(c.x, c.y, frames, s, noise);
        plan(s.highDrive == HighDrive::Off ? 0 : 2, Layout::Blend::kFrames);
        Passes<typename Layout::Blend>::blendHighHalf(c.x, c.y, frames, s, noise);

        const double zeros[4] = {0.0, 0.0, 0.0, 0.0};
        Memory<typename Layout::Gain> blendMemory =
            memory<typename Layout::Gain>(zeros, zeros, st.finalDiffLeft, st.finalDiffRight);
        std::memset(c.h, 0, sizeof(double) * 2 * kHistoryFrames);
        double* const h = c.h + 2 * kHistoryFrames;
        for (int k = 0; k < 3; ++k) {
            h[-2 * (k + 1)] = st.slewLeft[k];
            h[-2 * (k + 1) + 1] = st.slewRight[k];
        }
        plan(1, Layout::Gain::kFrames);
        if (!Passes<typename Layout::Gain>::blendGain(c.x, c.y, h, frames, blendMemory, noise)) {
            return false;
        }
        plan(8 - share, Layout::Predict::kFrames); // the rest
        const std::uint64_t anyFlag =
            Passes<typename Layout::Predict>::predictLimits(c.y, h, c.limitFlags, frames, s.slewThreshold, noise);
        if (anyFlag != 0 && !limitFlagged(c.y, h, c.limitFlags, frames, s.slewThreshold)) {
            return false;
        }

        Passes<typename Layout::Output>::writeOutputs(c.y, c.words, frames, s, outL, outR);

        // Commit: an even number of frames leaves useSetA as it was.
        alignas(32) double lanes[4];
        Layout::Lowpass::storeOne(lanes, lowpass);
        lowLeftFirst = lanes[0];
        lowRightFirst = lanes[1];
        lowLeftSecond = lanes[2];
        lowRightSecond = lanes[3];
        commit(shaperMemory, shapeLeftFirst, shapeRightFirst, shapeLeftSecond, shapeRightSecond);
        double ignoredLeft[4], ignoredRight[4];
        commit(blendMemory, ignoredLeft, ignoredRight, st.finalDiffLeft, st.finalDiffRight);
        for (int k = 0; k < 3; ++k) {
            st.slewLeft[k] = h[2 * (frames - 1 - k)];
            st.slewRight[k] = h[2 * (frames - 1 - k) + 1];
        }
        st.noiseLeft = noise.run.left;
        st.noiseRight = noise.run.right;
        return true;
    }
};

// Chunks whose frames are a multiple of the wide layout's go through it, the
// rest (an even number of frames) through single packs.
template <class Wide, class Narrow, class Sample>
bool processChunk(EngineState& st, const ChunkSetup& s, const Sample* inL, const Sample* inR, Sample* outL,
                  Sample* outR, int frames) {
    if (frames % Wide::kFrames == 0) {
        return Kernel<Wide>::chunk(st, s, inL, inR, outL, outR, frames);
    }
    return Kernel<Narrow>::chunk(st, s, inL, inR, outL, outR, frames);
}


// Pass 3 alone, for the tests: z for frames (a multiple of Layout::kFrames)
// frames of x.
template <class Layout>
void blendCurve(const ChunkSetup& s, const double* x, double* z, int frames) {
    std::uint32_t words[2] = {1u, 1u};
    NoiseFeed noWords{{1u, 1u}, words};
    Passes<typename Layout::Blend>::blendLowHalf(x, z, frames, s, noWords);
    Passes<typename Layout::Blend>::blendHighHalf(x, z, frames, s, noWords);
}

} // namespace
} // namespace quorvane
