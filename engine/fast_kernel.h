#pragma once
// The fast kernel, written once over a group of stereo frames and compiled
// once per instruction set by fast_sse2.cpp and fast_avx2.cpp. Each of those
// supplies a pack of two frames [L(n), R(n), L(n+1), R(n+1)] and its
// operations (the class V below); Group puts G packs side by side, so that
// every step of the chain has G independent operations in flight (the chains
// are long, and the CPU's window does not reach the next pack on its own).
//
// Include this only from those files. Everything here has internal linkage,
// and nothing here calls an inline function of another header: code built for
// AVX2 must never be what the linker picks for a call from code built for any
// CPU. Only the constants of stages.h and noise.h are used, not their
// functions.
//
// Bits: every value is computed by the same operations, on the same operands
// and in the same order as in stages.h and noise.h; what changes is only that
// independent samples and channels are computed side by side. Per chunk the
// work runs in passes over stack arrays:
//   1. read and guard the inputs (the tiny-input replacement needs the noise
//      words, which are then made first);
//   2. tracking lowpass, shaper and highpass: the lowpass memories are the
//      only recurrence, and a pack's two frames use the two filter sets, so
//      one pack of memories [set of frame n, set of frame n + 1] advances per
//      pack; the shaper's difference memory is the previous pack's values;
//   3. the sine blend's curve z, which depends on the sample alone;
//   4. the sine blend's difference gain (memory: the previous frame), and the
//      slew limiter's history as it would be if no sample were limited: then
//      h[0] = y × golden + y × older for every sample, computable at once, and
//      each sample's slew from that history tells which samples are limited;
//   5. the samples flagged there, and the three after each limited one (whose
//      history the limit changed), go through the limiter one by one;
//   6. output gain, dither and the writes.
// The state is written back only at the end; a chunk that takes a path left to
// the reference kernel (a shaper skipped for a tiny or NaN lowpass, a channel
// restarted because its limiter memory ran away or is NaN) returns false
// before anything was written.

#include <cstdint>
#include <cstring>

#include "engine/fast_chunk.h"
#include "engine/noise.h"
#include "engine/stages.h"
#include "engine/state.h"

namespace quorvane {
namespace {

constexpr double kLargestFinite = 1.7976931348623157e308;
constexpr double kInfinity = __builtin_inf();
constexpr double kNoiseWordOffset = 2147483648.0; // unsigned words via signed conversion

// One xorshift step; noise.h's advanceNoise, repeated here for the reason above.
inline std::uint32_t xorshiftStep(std::uint32_t w) {
    w ^= w << 13;
    w ^= w >> 17;
    w ^= w << 5;
    return w;
}

// The noise words of a chunk: words[2n], words[2n + 1] are the left and right
// words before frame n (the ones the tiny-input replacement reads), so
// words[2n + 2], words[2n + 3] are those after it (the dither's).
struct NoiseRun {
    std::uint32_t left;
    std::uint32_t right;

    // advanceNoisePair without a branch: closeness either way round the
    // circle is (left - right + 2^30 - 1) mod 2^32 < 2^31 - 1.
    void step(std::uint32_t* after) {
        left = xorshiftStep(left);
        const std::uint32_t once = xorshiftStep(right);
        const std::uint32_t twice = xorshiftStep(once);
        const bool close = static_cast<std::uint32_t>(left - once + (kNoiseClosenessBound - 1u)) <
                           2u * kNoiseClosenessBound - 1u;
        // A mask rather than a conditional, which the compiler may turn into
        // a branch that fails on half of all samples.
        const std::uint32_t take = 0u - static_cast<std::uint32_t>(close);
        right = once ^ ((once ^ twice) & take);
        after[0] = left;
        after[1] = right;
    }
};

// Frames of slew history kept before a chunk's first frame in ChunkScratch::h.
constexpr int kHistoryFrames = 8;

// Scratch of one chunk, in frame order: frame n, channel c at [2n + c].
struct ChunkScratch {
    alignas(32) double x[kChunkFrames * 2];
    alignas(32) double y[kChunkFrames * 2];
    // h[0] of the slew limiters after each frame, after kHistoryFrames of
    // history (of which the last three come from the state).
    alignas(32) double h[(kChunkFrames + kHistoryFrames) * 2];
    alignas(32) std::uint32_t words[(kChunkFrames + 2) * 2];
    // Per frame and channel, whether the slew from the unlimited history
    // exceeds the threshold: bit 2n + c.
    std::uint64_t limitFlags[(kChunkFrames * 2 + 63) / 64];
};

// The pack of V as a unit of work: the operations V supplies, and the few
// that follow from a pack holding two frames.
template <class V>
struct Single : V {
    using Lowpass = typename V::Pack;
    static constexpr int kFrames = 2;
    static constexpr int kDoubles = 4;
    static constexpr int kAllLanes = 0xF;

    static typename V::Pack last(const typename V::Pack& a) { return a; }
    static typename V::Pack endingWith(const typename V::Pack& a) { return a; }
    // Each frame's frame two back: the previous pack.
    static typename V::Pack packShift(const typename V::Pack& prev, const typename V::Pack&) { return prev; }
    // lp := a × lp + b, lp carried in from the pack before.
    static typename V::Pack recurrence(const typename V::Pack& a, const typename V::Pack& b, Lowpass& lp) {
        lp = V::add(V::mul(a, lp), b);
        return lp;
    }
};

// Two units of U side by side, with U's interface, so that every step of the
// chain has twice the independent operations in flight. Named members rather
// than an array: the compiler keeps those in registers.
template <class U>
struct Twice {
    using Half = typename U::Pack;
    struct Pack {
        Half first;
        Half second;
    };
    using Lowpass = typename U::Lowpass;
    static constexpr int kFrames = 2 * U::kFrames;
    static constexpr int kDoubles = 2 * U::kDoubles;
    static constexpr int kAllLanes = (U::kAllLanes << U::kDoubles) | U::kAllLanes;

    [[gnu::always_inline]] static auto last(const Pack& a) { return U::last(a.second); }
    template <class One>
    [[gnu::always_inline]] static Pack endingWith(const One& a) {
        return {U::endingWith(a), U::endingWith(a)};
    }
    [[gnu::always_inline]] static Pack set1(double x) {
        const Half v = U::set1(x);
        return {v, v};
    }
    [[gnu::always_inline]] static Pack load(const double* p) { return {U::load(p), U::load(p + U::kDoubles)}; }
    [[gnu::always_inline]] static void store(double* p, const Pack& a) {
        U::store(p, a.first);
        U::store(p + U::kDoubles, a.second);
    }
#define QUORVANE_TWICE_BINARY(name)                                                                                \
    [[gnu::always_inline]] static Pack name(const Pack& a, const Pack& b) { return {U::name(a.first, b.first), U::name(a.second, b.second)}; }
    QUORVANE_TWICE_BINARY(add)
    QUORVANE_TWICE_BINARY(sub)
    QUORVANE_TWICE_BINARY(mul)
    QUORVANE_TWICE_BINARY(div)
    QUORVANE_TWICE_BINARY(min)
    QUORVANE_TWICE_BINARY(max)
    QUORVANE_TWICE_BINARY(andMask)
    QUORVANE_TWICE_BINARY(orMask)
    QUORVANE_TWICE_BINARY(andNot)
    QUORVANE_TWICE_BINARY(cmpEq)
    QUORVANE_TWICE_BINARY(cmpLt)
    QUORVANE_TWICE_BINARY(cmpLe)
    QUORVANE_TWICE_BINARY(cmpGt)
#undef QUORVANE_TWICE_BINARY
    [[gnu::always_inline]] static Pack select(const Pack& mask, const Pack& a, const Pack& b) {
        return {U::select(mask.first, a.first, b.first), U::select(mask.second, a.second, b.second)};
    }
    [[gnu::always_inline]] static Pack fusedMultiplyAdd(const Pack& a, const Pack& b, const Pack& c) {
        return {U::fusedMultiplyAdd(a.first, b.first, c.first), U::fusedMultiplyAdd(a.second, b.second, c.second)};
    }
    [[gnu::always_inline]] static int moveMask(const Pack& m) { return U::moveMask(m.first) | (U::moveMask(m.second) << U::kDoubles); }

    // Each frame's previous frame, prev being the unit before cur.
    [[gnu::always_inline]] static Pack frameShift(const Pack& prev, const Pack& cur) {
        return {U::frameShift(prev.second, cur.first), U::frameShift(cur.first, cur.second)};
    }
    // Each frame's frame two back.
    [[gnu::always_inline]] static Pack packShift(const Pack& prev, const Pack& cur) {
        return {U::packShift(prev.second, cur.first), U::packShift(cur.first, cur.second)};
    }
    // lp := a × lp + b pack after pack, lp carried in from the unit before;
    // the values after each pack.
    [[gnu::always_inline]] static Pack recurrence(const Pack& a, const Pack& b, Lowpass& lp) {
        const Half first = U::recurrence(a.first, b.first, lp);
        return {first, U::recurrence(a.second, b.second, lp)};
    }

    template <class Sample>
    [[gnu::always_inline]] static Pack loadFrames(const Sample* l, const Sample* r) {
        return {U::loadFrames(l, r), U::loadFrames(l + U::kFrames, r + U::kFrames)};
    }
    template <class Sample>
    [[gnu::always_inline]] static void storeFrames(Sample* l, Sample* r, const Pack& a) {
        U::storeFrames(l, r, a.first);
        U::storeFrames(l + U::kFrames, r + U::kFrames, a.second);
    }
    [[gnu::always_inline]] static Pack roundedToFloat(const Pack& a) { return {U::roundedToFloat(a.first), U::roundedToFloat(a.second)}; }
    [[gnu::always_inline]] static Pack wordsToDouble(const std::uint32_t* w) {
        return {U::wordsToDouble(w), U::wordsToDouble(w + U::kDoubles)};
    }
};

// A differenceGain memory: the previous unit's e0..e3.
template <class W>
struct Memory {
    typename W::Pack e0, e1, e2, e3;
};

template <class W>
[[gnu::always_inline]] inline typename W::Pack set(double v) {
    return W::set1(v);
}

template <class W>
[[gnu::always_inline]] inline typename W::Pack abs(const typename W::Pack& v) {
    return W::andNot(W::set1(-0.0), v);
}

template <class W>
[[gnu::always_inline]] inline typename W::Pack weighDifferences(const typename W::Pack& out, const typename W::Pack& e2, const typename W::Pack& e3,
                                  const typename W::Pack& e4) {
    const typename W::Pack sum =
        W::add(W::sub(W::add(set<W>(1.0), W::mul(abs<W>(e2), set<W>(kDiffWeight2))), W::mul(abs<W>(e3), set<W>(kDiffWeight3))),
               W::mul(abs<W>(e4), set<W>(kDiffWeight4)));
    return W::mul(out, sum);
}

// differenceGain with the memory of the previous pack, the same lanes (the
// shaper: the previous sample of the same filter set).
template <class W>
[[gnu::always_inline]] inline typename W::Pack differenceGainSameLanes(const typename W::Pack& in, const typename W::Pack& out, Memory<W>& m) {
    using P = typename W::Pack;
    const P e0 = W::sub(in, out);
    const P e1 = W::sub(W::packShift(m.e0, e0), e0);
    const P e2 = W::sub(W::packShift(m.e1, e1), e1);
    const P e3 = W::sub(W::packShift(m.e2, e2), e2);
    const P e4 = W::sub(W::packShift(m.e3, e3), e3);
    m = {e0, e1, e2, e3};
    return weighDifferences<W>(out, e2, e3, e4);
}

// differenceGain with the memory one frame back (the sine blend: the
// previous sample of the channel).
template <class W>
[[gnu::always_inline]] inline typename W::Pack differenceGainPreviousFrame(const typename W::Pack& in, const typename W::Pack& out, Memory<W>& m) {
    using P = typename W::Pack;
    const P e0 = W::sub(in, out);
    const P e1 = W::sub(W::frameShift(m.e0, e0), e0);
    const P e2 = W::sub(W::frameShift(m.e1, e1), e1);
    const P e3 = W::sub(W::frameShift(m.e2, e2), e2);
    const P e4 = W::sub(W::frameShift(m.e3, e3), e3);
    m = {e0, e1, e2, e3};
    return weighDifferences<W>(out, e2, e3, e4);
}

template <class W>
[[gnu::always_inline]] inline typename W::Pack sinePolynomial(const typename W::Pack& t) {
    using P = typename W::Pack;
    const P t2 = W::mul(t, t);
    P power = W::mul(t2, t);
    P acc = W::sub(t, W::mul(power, set<W>(kSineCoefficients[0])));
    for (int k = 1; k < 10; ++k) {
        power = W::mul(power, t2);
        if (k % 2 == 1) {
            acc = W::add(acc, W::mul(power, set<W>(kSineCoefficients[k])));
        } else {
            acc = W::sub(acc, W::mul(power, set<W>(kSineCoefficients[k])));
        }
    }
    return acc;
}

// The passes, each on its own unit of work W (a multiple of V's pack).
template <class W>
struct Passes {
    using P = typename W::Pack;
    static constexpr int kFrames = W::kFrames;
    static constexpr int kDoubles = W::kDoubles;

    // Pass 1: the input guard; tells whether any sample needs the tiny-input
    // replacement.
    template <class Sample>
    [[gnu::noinline]] static bool readInputs(const Sample* inL, const Sample* inR, int frames, double* x) {
        P anyTiny = set<W>(0.0);
        for (int n = 0; n < frames; n += kFrames) {
            P v = W::loadFrames(inL + n, inR + n);
            v = W::andMask(v, W::cmpLe(abs<W>(v), set<W>(kLargestFinite)));
            anyTiny = W::orMask(anyTiny, W::cmpLt(abs<W>(v), set<W>(kTinyInputThreshold)));
            W::store(x + 2 * n, v);
        }
        return W::moveMask(anyTiny) != 0;
    }

    [[gnu::noinline]] static void replaceTinyInputs(double* x, const std::uint32_t* words, int frames) {
        for (int n = 0; n < frames; n += kFrames) {
            const P v = W::load(x + 2 * n);
            const P tiny = W::cmpLt(abs<W>(v), set<W>(kTinyInputThreshold));
            if (W::moveMask(tiny) != 0) {
                const P replacement = W::mul(W::wordsToDouble(words + 2 * n), set<W>(kTinyInputScale));
                W::store(x + 2 * n, W::select(tiny, replacement, v));
            }
        }
    }

    // Pass 2a: the tracking lowpass, into lp. False if the shaper would be
    // skipped for some sample.
    template <bool kReciprocal>
    [[gnu::noinline]] static bool lowpass(const double* x, double* lpOut, int frames, const ChunkSetup& s,
                                          typename W::Lowpass& lowpassMemory) {
        typename W::Lowpass lowpass = lowpassMemory;
        const P coef = set<W>(s.lowpassCoef);
        const P divisor = set<W>(kReciprocal ? s.divisorReciprocal : s.asymmetryDivisor);
        P shaped = W::cmpEq(set<W>(0.0), set<W>(0.0));
        for (int n = 0; n < frames; n += kFrames) {
            const P v = W::load(x + 2 * n);
            const P sum = W::add(v, set<W>(s.asymmetryDivisor));
            const P ratio = kReciprocal ? W::mul(sum, divisor) : W::div(sum, divisor);
            const P w = abs<W>(W::sub(set<W>(kLowpassCentre), ratio));
            const P a = W::sub(set<W>(1.0), W::mul(w, coef));
            const P b = W::mul(W::mul(v, coef), w);
            const P lp = W::recurrence(a, b, lowpass);
            shaped = W::andMask(shaped, W::cmpGt(abs<W>(lp), set<W>(kShaperMinimumLowpass)));
            W::store(lpOut + 2 * n, lp);
        }
        lowpassMemory = lowpass;
        return W::moveMask(shaped) == W::kAllLanes;
    }

    // Pass 2b: shaper and highpass, in place on x.
    [[gnu::noinline]] static void shape(double* x, const double* lpIn, int frames, Memory<W>& shaperMemory) {
        Memory<W> memory = shaperMemory;
        for (int n = 0; n < frames; n += kFrames) {
            const P v = W::load(x + 2 * n);
            const P lp = W::load(lpIn + 2 * n);
            const P scaledLowpass = W::mul(lp, set<W>(kShaperLowpassScale));
            const P e = W::mul(v, scaledLowpass);
            const P q = W::mul(e, e);
            const P h = W::fusedMultiplyAdd(W::mul(q, set<W>(kShaperQuarticTerm)), q, e);
            const P k = W::div(h, scaledLowpass);
            const P shaped = differenceGainSameLanes<W>(v, k, memory);
            W::store(x + 2 * n, W::sub(shaped, W::mul(lp, set<W>(kHighpassAmount))));
        }
        shaperMemory = memory;
    }

    // Pass 3: the sine blend's value z before its difference gain, into y:
    // the low half of Drive first, then the high half over it (one
    // polynomial per loop keeps every value in a register).
    // The noise words are made here too when noise is given: their serial
    // integer chain runs beside the polynomial's multiplications.
    template <LowDrive kLow>
    [[gnu::noinline]] static void blendLow(const double* x, double* y, int frames, const ChunkSetup& s,
                                           NoiseRun* noiseRun, std::uint32_t* words) {
        NoiseRun noise = noiseRun != nullptr ? *noiseRun : NoiseRun{0, 0};
        for (int n = 0; n < frames; n += kFrames) {
            if (noiseRun != nullptr) {
                for (int f = 0; f < kFrames; ++f) {
                    noise.step(words + 2 * (n + f) + 2);
                }
            }
            const P v = W::load(x + 2 * n);
            P z;
            if constexpr (kLow == LowDrive::Zero) {
                z = W::add(W::mul(set<W>(s.lowComplement), v), set<W>(s.driveLow));
            } else {
                const P clamped = W::max(W::min(v, set<W>(1.0)), set<W>(-1.0));
                const P u = W::mul(clamped, set<W>(kSecondSineScale));
                const P magnitude = abs<W>(u);
                const P w = sinePolynomial<W>(W::mul(magnitude, u));
                const P divisor = W::select(W::cmpEq(magnitude, set<W>(0.0)), set<W>(1.0), magnitude);
                const P curve = W::div(w, divisor);
                if constexpr (kLow == LowDrive::Blend) {
                    z = W::add(W::mul(set<W>(s.lowComplement), v), W::mul(curve, set<W>(s.driveLow)));
                } else {
                    z = curve;
                }
            }
            W::store(y + 2 * n, z);
        }
        if (noiseRun != nullptr) {
            *noiseRun = noise;
        }
    }

    [[gnu::noinline]] static void blendHigh(const double* x, double* y, int frames, const ChunkSetup& s) {
        for (int n = 0; n < frames; n += kFrames) {
            const P v = W::load(x + 2 * n);
            const P clamped = W::max(W::min(v, set<W>(1.0)), set<W>(-1.0));
            const P sine = sinePolynomial<W>(W::mul(clamped, set<W>(kSineScale)));
            const P z = W::load(y + 2 * n);
            W::store(y + 2 * n, W::add(W::mul(set<W>(s.highComplement), z), W::mul(sine, set<W>(s.driveHigh))));
        }
    }

    static void blendCurves(const double* x, double* y, int frames, const ChunkSetup& s, NoiseRun* noise,
                            std::uint32_t* words) {
        switch (s.lowDrive) {
        case LowDrive::Zero: blendLow<LowDrive::Zero>(x, y, frames, s, noise, words); break;
        case LowDrive::Blend: blendLow<LowDrive::Blend>(x, y, frames, s, noise, words); break;
        case LowDrive::Full: blendLow<LowDrive::Full>(x, y, frames, s, noise, words); break;
        }
        if (s.highDrive) {
            blendHigh(x, y, frames, s);
        }
    }

    // Pass 4: the sine blend's difference gain, from x and z into y, and the
    // slew limiters' unlimited history into h (from frame 0 on; h holds the
    // history before it) with the flags of the samples it would limit. False
    // if some h[0] is beyond the runaway limit or NaN (the reference kernel
    // then restarts the channel).
    [[gnu::noinline]] static bool gainAndPredict(const double* x, double* y, double* h, std::uint64_t* flags,
                                                 int frames, double threshold, Memory<W>& blendMemory) {
        Memory<W> memory = blendMemory;
        P history = W::load(h - kDoubles);
        P earlier = W::load(h - 2 * kDoubles);
        P finite = W::cmpEq(set<W>(0.0), set<W>(0.0));
        for (int n = 0; n < frames; n += kFrames) {
            const P v = W::load(x + 2 * n);
            const P z = W::load(y + 2 * n);
            const P out = differenceGainPreviousFrame<W>(v, z, memory);
            W::store(y + 2 * n, out);

            const P next = W::add(W::mul(out, set<W>(kSlewGoldenWeight)), W::mul(out, set<W>(kSlewOlderWeight)));
            W::store(h + 2 * n, next);
            finite = W::andMask(finite, W::cmpLe(abs<W>(next), set<W>(kRunawayLimit)));

            const P o0 = W::frameShift(history, next);
            const P o1 = W::packShift(history, next);
            const P o2 = W::frameShift(W::packShift(earlier, history), o1);
            const P slew = W::add(W::sub(W::mul(W::sub(o1, o2), set<W>(kSlewOlderWeight)),
                                         W::mul(W::sub(o0, o1), set<W>(kSlewGoldenWeight))),
                                  W::sub(out, o0));
            const P limited = W::orMask(W::cmpGt(slew, set<W>(threshold)), W::cmpLt(slew, set<W>(-threshold)));
            const int bit = 2 * n;
            flags[bit >> 6] |= static_cast<std::uint64_t>(static_cast<unsigned>(W::moveMask(limited))) << (bit & 63);
            earlier = history;
            history = next;
        }
        blendMemory = memory;
        return W::moveMask(finite) == W::kAllLanes;
    }

    // Pass 6, 32-bit: gain, dither, rounding, writes.
    [[gnu::noinline]] static void writeOutputs(const double* y, const std::uint32_t* words, int frames,
                                               const ChunkSetup& s, float* outL, float* outR) {
        for (int n = 0; n < frames; n += kFrames) {
            P v = W::load(y + 2 * n);
            if (s.applyGain) {
                v = W::mul(v, set<W>(s.outputGain));
            }
            // 2^(e + 62) for frexp's e of the value rounded to float: from the
            // exponent field, 2^(e - 1) × 2^63; 2^62 for zero (e = 0) and
            // 2^61 for infinity or NaN (e = -1).
            const P exponentBits = W::andMask(W::roundedToFloat(v), set<W>(kInfinity));
            P scale = W::mul(exponentBits, set<W>(0x1p63));
            scale = W::select(W::cmpEq(exponentBits, set<W>(kInfinity)), set<W>(0x1p61), scale);
            scale = W::select(W::cmpEq(exponentBits, set<W>(0.0)), set<W>(0x1p62), scale);
            const P word = W::wordsToDouble(words + 2 * n + 2);
            const P noise = W::mul(scale, W::mul(W::sub(word, set<W>(kNoiseCentre)), set<W>(kNoiseScale)));
            W::storeFrames(outL + n, outR + n, W::add(v, noise));
        }
    }

    // Pass 6, 64-bit: gain and writes.
    [[gnu::noinline]] static void writeOutputs(const double* y, const std::uint32_t*, int frames, const ChunkSetup& s,
                                               double* outL, double* outR) {
        for (int n = 0; n < frames; n += kFrames) {
            P v = W::load(y + 2 * n);
            if (s.applyGain) {
                v = W::mul(v, set<W>(s.outputGain));
            }
            W::storeFrames(outL + n, outR + n, v);
        }
    }
};

// The next frame from n on whose channel is flagged, or frames.
inline int nextFlagged(const std::uint64_t* flags, int channel, int n, int frames) {
    constexpr std::uint64_t kChannelBits = 0x5555555555555555u;
    int bit = 2 * n + channel;
    while (bit < 2 * frames) {
        const int word = bit >> 6;
        const std::uint64_t pending = flags[word] & (kChannelBits << channel) & (~std::uint64_t{0} << (bit & 63));
        if (pending != 0) {
            const int found = (word * 64 + __builtin_ctzll(pending)) >> 1;
            return found < frames ? found : frames;
        }
        bit = (word + 1) * 64;
    }
    return frames;
}

// Pass 5: goldenSlewLimiter itself for the flagged samples and the three
// after each limited one. A sample that is not limited has out = y and
// h[0] = y × golden + y × older: what pass 4 stored. False if a limited
// sample's h[0] is beyond the runaway limit or NaN.
[[gnu::noinline]] inline bool limitFlagged(double* y, double* h, const std::uint64_t* flags, int frames,
                                           double threshold) {
    for (int channel = 0; channel < 2; ++channel) {
        int lastLimited = -8;
        int n = 0;
        for (;;) {
            if (n - lastLimited > 3) {
                n = nextFlagged(flags, channel, n, frames);
            }
            if (n >= frames) {
                break;
            }
            double* hn = h + 2 * n + channel;
            const double o0 = hn[-2];
            const double o1 = hn[-4];
            const double o2 = hn[-6];
            const double in = y[2 * n + channel];
            const double slew = (o1 - o2) * kSlewOlderWeight - (o0 - o1) * kSlewGoldenWeight + (in - o0);
            double out = in;
            bool limited = false;
            if (slew > threshold) {
                out = o0 + threshold;
                limited = true;
            }
            if (-slew > threshold) {
                out = o0 - threshold;
                limited = true;
            }
            if (limited) {
                const double next = out * kSlewGoldenWeight + in * kSlewOlderWeight;
                if (!(__builtin_fabs(next) <= kRunawayLimit)) {
                    return false;
                }
                *hn = next;
                y[2 * n + channel] = out;
                lastLimited = n;
            }
            ++n;
        }
    }
    return true;
}

// The unit each pass works on: wide ones for chunks whose frames are a
// multiple of Layout::kFrames, the pack itself for the rest.
template <class V>
struct WideLayout {
    using One = Single<V>;
    using Two = Twice<One>;
    using Four = Twice<Two>;
    using Input = Two;
    using Lowpass = Two;
    using Shaper = Four;
    using Blend = Two;
    using Gain = Two;
    using Output = Two;
    static constexpr int kFrames = 8;
};

template <class V>
struct NarrowLayout {
    using One = Single<V>;
    using Input = One;
    using Lowpass = One;
    using Shaper = One;
    using Blend = One;
    using Gain = One;
    using Output = One;
    static constexpr int kFrames = 2;
};

template <class V, class Layout>
struct Kernel {
    using Pack = typename V::Pack;

    static Pack pack(double leftFirst, double rightFirst, double leftSecond, double rightSecond) {
        alignas(32) double lanes[4] = {leftFirst, rightFirst, leftSecond, rightSecond};
        return V::load(lanes);
    }

    // A memory unit ending with the pack [left, right of frame 0's set (or of
    // frame -2); left, right of frame 1's set (or of frame -1)].
    template <class W>
    static Memory<W> memory(const double (&leftFirst)[4], const double (&rightFirst)[4], const double (&leftSecond)[4],
                            const double (&rightSecond)[4]) {
        return {W::endingWith(pack(leftFirst[0], rightFirst[0], leftSecond[0], rightSecond[0])),
                W::endingWith(pack(leftFirst[1], rightFirst[1], leftSecond[1], rightSecond[1])),
                W::endingWith(pack(leftFirst[2], rightFirst[2], leftSecond[2], rightSecond[2])),
                W::endingWith(pack(leftFirst[3], rightFirst[3], leftSecond[3], rightSecond[3]))};
    }

    template <class W>
    static void commit(const Memory<W>& m, double (&leftFirst)[4], double (&rightFirst)[4], double (&leftSecond)[4],
                       double (&rightSecond)[4]) {
        const Pack last[4] = {W::last(m.e0), W::last(m.e1), W::last(m.e2), W::last(m.e3)};
        for (int k = 0; k < 4; ++k) {
            alignas(32) double lanes[4];
            V::store(lanes, last[k]);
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
        NoiseRun noise{st.noiseLeft, st.noiseRight};
        c.words[0] = noise.left;
        c.words[1] = noise.right;
        bool noiseMade = false;
        if (InputPass::readInputs(inL, inR, frames, c.x)) {
            for (int n = 0; n < frames; ++n) {
                noise.step(c.words + 2 * n + 2);
            }
            noiseMade = true;
            InputPass::replaceTinyInputs(c.x, c.words, frames);
        }

        using LowpassPass = Passes<typename Layout::Lowpass>;
        typename Layout::Lowpass::Lowpass lowpass = pack(lowLeftFirst, lowRightFirst, lowLeftSecond, lowRightSecond);
        const bool shaped = s.divideByReciprocal
                                ? LowpassPass::template lowpass<true>(c.x, c.y, frames, s, lowpass)
                                : LowpassPass::template lowpass<false>(c.x, c.y, frames, s, lowpass);
        if (!shaped) {
            return false;
        }
        Memory<typename Layout::Shaper> shaperMemory =
            memory<typename Layout::Shaper>(shapeLeftFirst, shapeRightFirst, shapeLeftSecond, shapeRightSecond);
        Passes<typename Layout::Shaper>::shape(c.x, c.y, frames, shaperMemory);

        Passes<typename Layout::Blend>::blendCurves(c.x, c.y, frames, s, noiseMade ? nullptr : &noise, c.words);

        const double zeros[4] = {0.0, 0.0, 0.0, 0.0};
        Memory<typename Layout::Gain> blendMemory =
            memory<typename Layout::Gain>(zeros, zeros, st.finalDiffLeft, st.finalDiffRight);
        std::memset(c.h, 0, sizeof(double) * 2 * kHistoryFrames);
        double* const h = c.h + 2 * kHistoryFrames;
        for (int k = 0; k < 3; ++k) {
            h[-2 * (k + 1)] = st.slewLeft[k];
            h[-2 * (k + 1) + 1] = st.slewRight[k];
        }
        std::memset(c.limitFlags, 0, sizeof c.limitFlags);
        if (!Passes<typename Layout::Gain>::gainAndPredict(c.x, c.y, h, c.limitFlags, frames, s.slewThreshold,
                                                           blendMemory)) {
            return false;
        }
        std::uint64_t anyFlag = 0;
        for (std::uint64_t word : c.limitFlags) {
            anyFlag |= word;
        }
        if (anyFlag != 0 && !limitFlagged(c.y, h, c.limitFlags, frames, s.slewThreshold)) {
            return false;
        }

        Passes<typename Layout::Output>::writeOutputs(c.y, c.words, frames, s, outL, outR);

        // Commit: an even number of frames leaves useSetA as it was.
        alignas(32) double lanes[4];
        V::store(lanes, lowpass);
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
        st.noiseLeft = noise.left;
        st.noiseRight = noise.right;
        return true;
    }
};

// Chunks whose frames are a multiple of four go through the wide layout, the
// rest (an even number of frames) through single packs.
template <class V, class Sample>
bool processChunk(EngineState& st, const ChunkSetup& s, const Sample* inL, const Sample* inR, Sample* outL,
                  Sample* outR, int frames) {
    if (frames % WideLayout<V>::kFrames == 0) {
        return Kernel<V, WideLayout<V>>::chunk(st, s, inL, inR, outL, outR, frames);
    }
    return Kernel<V, NarrowLayout<V>>::chunk(st, s, inL, inR, outL, outR, frames);
}

} // namespace
} // namespace quorvane
