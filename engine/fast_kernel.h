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
// work runs in passes over stack arrays, each short enough for the CPU to
// overlap one unit's long chain of dependent operations with the next's:
//   1. read and guard the inputs (the tiny-input replacement needs the noise
//      words, which are then made first);
//   2. the tracking lowpass: the lowpass memories are the only recurrence,
//      and a pack's two frames use the two filter sets, so one pack of
//      memories [set of frame n, set of frame n + 1] advances per pack; then
//      the shaper's curve, and its difference gain with the highpass (the
//      difference memory is the previous pack's values);
//   3. the sine blend's curve z, which depends on the sample alone;
//   4. the sine blend's difference gain (memory: the previous frame), and the
//      slew limiter's history as it would be if no sample were limited: then
//      h[0] = y × golden + y × older for every sample, computable at once, and
//      each sample's slew from that history tells which samples are limited;
//   5. the samples flagged there, and the three after each limited one (whose
//      history the limit changed), go through the limiter one by one;
//   6. output gain, dither and the writes.
// The noise words do not depend on the audio: passes 2 to 4 make them a few
// at a time, beside their floating-point work. The state is written back
// only at the end; a chunk that takes a path left to the reference kernel (a
// shaper skipped for a tiny or NaN lowpass, a channel restarted because its
// limiter memory ran away or is NaN) returns false before anything was
// written.

#include <emmintrin.h>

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

// The noise words still to be made for a chunk, made a few at a time inside
// the passes: their serial integer chain then runs beside the passes'
// floating-point work instead of on its own.
struct NoiseFeed {
    NoiseRun run;
    std::uint32_t* words;
    int next = 0;         // the first frame whose words are not made yet
    int end = 0;          // the frame the current pass makes words up to
    int perIteration = 0; // frames per loop iteration of the current pass

    // The current pass, of the given iterations, makes words up to frame until.
    void plan(int until, int iterations) {
        end = until > next ? until : next;
        perIteration = iterations > 0 ? (end - next + iterations - 1) / iterations : 0;
    }
    void feed() {
        const int stop = end - next > perIteration ? next + perIteration : end;
        for (; next < stop; ++next) {
            run.step(words + 2 * next + 2);
        }
    }
};

// Frames of slew history kept before a chunk's first frame in ChunkScratch::h.
constexpr int kHistoryFrames = 8;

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

// A pack as two 128-bit registers [L, R], one per frame: what every x86 CPU
// has (SSE2). Fma supplies the shaper's fused multiply-add on one register.
template <class Fma>
struct XmmPairs {
    struct Pack {
        __m128d lo; // frame n: [L, R]
        __m128d hi; // frame n + 1
    };

    static Pack set1(double v) {
        const __m128d x = _mm_set1_pd(v);
        return {x, x};
    }
    static Pack load(const double* p) { return {_mm_loadu_pd(p), _mm_loadu_pd(p + 2)}; }
    static void store(double* p, Pack v) {
        _mm_storeu_pd(p, v.lo);
        _mm_storeu_pd(p + 2, v.hi);
    }

    static Pack add(Pack a, Pack b) { return {_mm_add_pd(a.lo, b.lo), _mm_add_pd(a.hi, b.hi)}; }
    static Pack sub(Pack a, Pack b) { return {_mm_sub_pd(a.lo, b.lo), _mm_sub_pd(a.hi, b.hi)}; }
    static Pack mul(Pack a, Pack b) { return {_mm_mul_pd(a.lo, b.lo), _mm_mul_pd(a.hi, b.hi)}; }
    static Pack div(Pack a, Pack b) { return {_mm_div_pd(a.lo, b.lo), _mm_div_pd(a.hi, b.hi)}; }
    // minpd and maxpd return the second operand when either is NaN, so with
    // the bound second they are fmin and fmax for these uses.
    static Pack min(Pack a, Pack b) { return {_mm_min_pd(a.lo, b.lo), _mm_min_pd(a.hi, b.hi)}; }
    static Pack max(Pack a, Pack b) { return {_mm_max_pd(a.lo, b.lo), _mm_max_pd(a.hi, b.hi)}; }

    static Pack andMask(Pack a, Pack b) { return {_mm_and_pd(a.lo, b.lo), _mm_and_pd(a.hi, b.hi)}; }
    static Pack orMask(Pack a, Pack b) { return {_mm_or_pd(a.lo, b.lo), _mm_or_pd(a.hi, b.hi)}; }
    static Pack andNot(Pack a, Pack b) { return {_mm_andnot_pd(a.lo, b.lo), _mm_andnot_pd(a.hi, b.hi)}; }
    static Pack select(Pack mask, Pack a, Pack b) {
        return {_mm_or_pd(_mm_and_pd(mask.lo, a.lo), _mm_andnot_pd(mask.lo, b.lo)),
                _mm_or_pd(_mm_and_pd(mask.hi, a.hi), _mm_andnot_pd(mask.hi, b.hi))};
    }
    static Pack cmpEq(Pack a, Pack b) { return {_mm_cmpeq_pd(a.lo, b.lo), _mm_cmpeq_pd(a.hi, b.hi)}; }
    static Pack cmpLt(Pack a, Pack b) { return {_mm_cmplt_pd(a.lo, b.lo), _mm_cmplt_pd(a.hi, b.hi)}; }
    static Pack cmpLe(Pack a, Pack b) { return {_mm_cmple_pd(a.lo, b.lo), _mm_cmple_pd(a.hi, b.hi)}; }
    static Pack cmpGt(Pack a, Pack b) { return {_mm_cmpgt_pd(a.lo, b.lo), _mm_cmpgt_pd(a.hi, b.hi)}; }
    static int moveMask(Pack m) { return _mm_movemask_pd(m.lo) | (_mm_movemask_pd(m.hi) << 2); }

    // [frame n + 1 of prev, frame n of cur]: each frame's previous frame.
    static Pack frameShift(Pack prev, Pack cur) { return {prev.hi, cur.lo}; }

    static Pack fusedMultiplyAdd(Pack a, Pack b, Pack c) {
        return {Fma::apply(a.lo, b.lo, c.lo), Fma::apply(a.hi, b.hi, c.hi)};
    }

    static Pack loadFrames(const float* l, const float* r) {
        const __m128 left = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(l)));
        const __m128 right = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r)));
        const __m128 frames = _mm_unpacklo_ps(left, right); // L0 R0 L1 R1
        return {_mm_cvtps_pd(frames), _mm_cvtps_pd(_mm_movehl_ps(frames, frames))};
    }
    static Pack loadFrames(const double* l, const double* r) {
        const __m128d left = _mm_loadu_pd(l);
        const __m128d right = _mm_loadu_pd(r);
        return {_mm_unpacklo_pd(left, right), _mm_unpackhi_pd(left, right)};
    }
    static void storeFrames(float* l, float* r, Pack v) {
        const __m128 channels = _mm_unpacklo_ps(_mm_cvtpd_ps(v.lo), _mm_cvtpd_ps(v.hi)); // L0 L1 R0 R1
        _mm_storel_epi64(reinterpret_cast<__m128i*>(l), _mm_castps_si128(channels));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(r), _mm_castps_si128(_mm_movehl_ps(channels, channels)));
    }
    static void storeFrames(double* l, double* r, Pack v) {
        _mm_storeu_pd(l, _mm_unpacklo_pd(v.lo, v.hi));
        _mm_storeu_pd(r, _mm_unpackhi_pd(v.lo, v.hi));
    }

    static Pack roundedToFloat(Pack v) {
        return {_mm_cvtps_pd(_mm_cvtpd_ps(v.lo)), _mm_cvtps_pd(_mm_cvtpd_ps(v.hi))};
    }

    // Four unsigned words, exactly: flip the top bit, convert as signed, add 2^31.
    static Pack wordsToDouble(const std::uint32_t* w) {
        const __m128i words = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w)),
                                            _mm_set1_epi32(static_cast<int>(0x80000000u)));
        const __m128d offset = _mm_set1_pd(kNoiseWordOffset);
        return {_mm_add_pd(_mm_cvtepi32_pd(words), offset),
                _mm_add_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(words, _MM_SHUFFLE(3, 2, 3, 2))), offset)};
    }
};

// The pack of V as a unit of work: the operations V supplies, and the few
// that follow from a pack holding two frames.
template <class V>
struct Single : V {
    using One = typename V::Pack;
    using Lowpass = One;
    static constexpr int kFrames = 2;
    static constexpr int kDoubles = 4;
    static constexpr int kAllLanes = 0xF;

    static One loadOne(const double* p) { return V::load(p); }
    static void storeOne(double* p, const One& a) { V::store(p, a); }
    static One last(const One& a) { return a; }
    static One endingWith(const One& a) { return a; }
    // Each frame's frame two back: the previous pack.
    static One packShift(const One& prev, const One&) { return prev; }
    // lp := a × lp + b, lp carried in from the pack before.
    static One recurrence(const One& a, const One& b, Lowpass& lp) {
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
    using One = typename U::One;
    using Lowpass = typename U::Lowpass;
    static constexpr int kFrames = 2 * U::kFrames;
    static constexpr int kDoubles = 2 * U::kDoubles;
    static constexpr int kAllLanes = (U::kAllLanes << U::kDoubles) | U::kAllLanes;

    [[gnu::always_inline]] static One loadOne(const double* p) { return U::loadOne(p); }
    [[gnu::always_inline]] static void storeOne(double* p, const One& a) { U::storeOne(p, a); }
    [[gnu::always_inline]] static One last(const Pack& a) { return U::last(a.second); }
    [[gnu::always_inline]] static Pack endingWith(const One& a) { return {U::endingWith(a), U::endingWith(a)}; }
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

// The sine blend's clamp, fmax(fmin(x, 1.0), -1.0): the bound second in
// each, so a NaN x gives 1.0 as the standard functions do.
template <class W>
[[gnu::always_inline]] inline typename W::Pack clampToUnit(const typename W::Pack& v) {
    return W::max(W::min(v, W::set1(1.0)), W::set1(-1.0));
}

template <class W>
[[gnu::always_inline]] inline typename W::Pack weighDifferences(const typename W::Pack& out, const typename W::Pack& e2, const typename W::Pack& e3,
                                  const typename W::Pack& e4) {
    const typename W::Pack sum =
        W::add(W::sub(W::add(set<W>(1.0), W::mul(abs<W>(e2), set<W>(kDiffWeight2))), W::mul(abs<W>(e3), set<W>(kDiffWeight3))),
               W::mul(abs<W>(e4), set<W>(kDiffWeight4)));
    return W::mul(out, sum);
}

// Where differenceGain's memory of the previous sample sits: in the previous
// pack, same lanes (the shaper: the previous sample of the same filter set),
// or one frame back (the sine blend: the previous sample of the channel).
enum class DifferenceHistory { PreviousPack, PreviousFrame };

template <class W, DifferenceHistory H>
[[gnu::always_inline]] inline typename W::Pack differenceGainOver(const typename W::Pack& in, const typename W::Pack& out, Memory<W>& m) {
    using P = typename W::Pack;
    const auto previous = [](const P& older, const P& newer) {
        if constexpr (H == DifferenceHistory::PreviousPack) {
            return W::packShift(older, newer);
        } else {
            return W::frameShift(older, newer);
        }
    };
    const P e0 = W::sub(in, out);
    const P e1 = W::sub(previous(m.e0, e0), e0);
    const P e2 = W::sub(previous(m.e1, e1), e1);
    const P e3 = W::sub(previous(m.e2, e2), e2);
    const P e4 = W::sub(previous(m.e3, e3), e3);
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
    [[gnu::noinline]] static bool lowpass(const double* x, double* lpOut, int frames, const ChunkSetup& s,
                                          typename W::Lowpass& lowpassMemory, NoiseFeed& noise) {
        typename W::Lowpass lowpass = lowpassMemory;
        const P coef = set<W>(s.lowpassCoef);
        const P divisor = set<W>(s.asymmetryDivisor);
        P shaped = W::cmpEq(set<W>(0.0), set<W>(0.0));
        for (int n = 0; n < frames; n += kFrames) {
            noise.feed();
            const P v = W::load(x + 2 * n);
            const P sum = W::add(v, set<W>(s.asymmetryDivisor));
            const P ratio = W::div(sum, divisor);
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

    // Pass 2b: the shaper's curve K = H / (lp × 0.96), from x and lp into k.
    [[gnu::noinline]] static void shapeCurve(const double* x, const double* lpIn, double* k, int frames,
                                             NoiseFeed& noise) {
        for (int n = 0; n < frames; n += kFrames) {
            noise.feed();
            const P v = W::load(x + 2 * n);
            const P lp = W::load(lpIn + 2 * n);
            const P scaledLowpass = W::mul(lp, set<W>(kShaperLowpassScale));
            const P e = W::mul(v, scaledLowpass);
            const P q = W::mul(e, e);
            const P h = W::fusedMultiplyAdd(W::mul(q, set<W>(kShaperQuarticTerm)), q, e);
            W::store(k + 2 * n, W::div(h, scaledLowpass));
        }
    }

    // Pass 2c: the shaper's difference gain and the highpass, in place on x.
    [[gnu::noinline]] static void shapeGain(double* x, const double* lpIn, const double* k, int frames,
                                            Memory<W>& shaperMemory, NoiseFeed& noise) {
        Memory<W> memory = shaperMemory;
        for (int n = 0; n < frames; n += kFrames) {
            noise.feed();
            const P v = W::load(x + 2 * n);
            const P shaped = differenceGainOver<W, DifferenceHistory::PreviousPack>(v, W::load(k + 2 * n), memory);
            W::store(x + 2 * n, W::sub(shaped, W::mul(W::load(lpIn + 2 * n), set<W>(kHighpassAmount))));
        }
        shaperMemory = memory;
    }

    // Pass 3: the sine blend's value z before its difference gain, into y:
    // the low half of Drive first, then the high half over it (one
    // polynomial per loop keeps every value in a register).
    template <LowDrive kLow>
    [[gnu::noinline]] static void blendLow(const double* x, double* y, int frames, const ChunkSetup& s,
                                           NoiseFeed& noise) {
        for (int n = 0; n < frames; n += kFrames) {
            noise.feed();
            const P v = W::load(x + 2 * n);
            const P clamped = clampToUnit<W>(v);
            const P u = W::mul(clamped, set<W>(kSecondSineScale));
            const P magnitude = abs<W>(u);
            const P w = sinePolynomial<W>(W::mul(magnitude, u));
            const P divisor = W::select(W::cmpEq(magnitude, set<W>(0.0)), set<W>(1.0), magnitude);
            const P curve = W::div(w, divisor);
            P z = curve;
            if constexpr (kLow == LowDrive::Blend) {
                z = W::add(W::mul(set<W>(s.lowComplement), v), W::mul(curve, set<W>(s.driveLow)));
            }
            W::store(y + 2 * n, z);
        }
    }

    [[gnu::noinline]] static void blendHigh(const double* x, double* y, int frames, const ChunkSetup& s,
                                            NoiseFeed& noise) {
        for (int n = 0; n < frames; n += kFrames) {
            noise.feed();
            const P v = W::load(x + 2 * n);
            const P clamped = clampToUnit<W>(v);
            const P sine = sinePolynomial<W>(W::mul(clamped, set<W>(kSineScale)));
            const P z = W::load(y + 2 * n);
            W::store(y + 2 * n, W::add(W::mul(set<W>(s.highComplement), z), W::mul(sine, set<W>(s.driveHigh))));
        }
    }

    static void blendLow(const double* x, double* y, int frames, const ChunkSetup& s, NoiseFeed& noise) {
        if (s.lowDrive == LowDrive::Blend) {
            blendLow<LowDrive::Blend>(x, y, frames, s, noise);
        } else {
            blendLow<LowDrive::Full>(x, y, frames, s, noise);
        }
    }

    // Pass 4a: the sine blend's difference gain, from x and z into y, and
    // the slew limiters' h[0] as it would be if no sample were limited, into
    // h (from frame 0 on). False if some such h[0] is beyond the runaway
    // limit or NaN (the reference kernel then restarts the channel).
    [[gnu::noinline]] static bool blendGain(const double* x, double* y, double* h, int frames,
                                            Memory<W>& blendMemory, NoiseFeed& noise) {
        Memory<W> memory = blendMemory;
        P finite = W::cmpEq(set<W>(0.0), set<W>(0.0));
        for (int n = 0; n < frames; n += kFrames) {
            noise.feed();
            const P out = differenceGainOver<W, DifferenceHistory::PreviousFrame>(W::load(x + 2 * n), W::load(y + 2 * n), memory);
            W::store(y + 2 * n, out);
            const P next = W::add(W::mul(out, set<W>(kSlewGoldenWeight)), W::mul(out, set<W>(kSlewOlderWeight)));
            W::store(h + 2 * n, next);
            finite = W::andMask(finite, W::cmpLe(abs<W>(next), set<W>(kRunawayLimit)));
        }
        blendMemory = memory;
        return W::moveMask(finite) == W::kAllLanes;
    }

    // Pass 4b: each sample's slew from that history (h holds the history
    // before frame 0 too), and the flags of the samples it would limit
    // (flags starts all zero).
    [[gnu::noinline]] static void predictLimits(const double* y, const double* h, std::uint64_t* flags, int frames,
                                                double threshold, NoiseFeed& noise) {
        P history = W::load(h - kDoubles);
        P earlier = W::load(h - 2 * kDoubles);
        std::uint64_t flagWord = 0;
        for (int n = 0; n < frames; n += kFrames) {
            noise.feed();
            const P next = W::load(h + 2 * n);
            const P o0 = W::frameShift(history, next);
            const P o1 = W::packShift(history, next);
            const P o2 = W::frameShift(W::packShift(earlier, history), o1);
            const P slew = W::add(W::sub(W::mul(W::sub(o1, o2), set<W>(kSlewOlderWeight)),
                                         W::mul(W::sub(o0, o1), set<W>(kSlewGoldenWeight))),
                                  W::sub(W::load(y + 2 * n), o0));
            const P limited = W::orMask(W::cmpGt(slew, set<W>(threshold)), W::cmpLt(slew, set<W>(-threshold)));
            // Gathered in a register, stored once per 64 bits.
            const int bit = (2 * n) & 63;
            flagWord |= static_cast<std::uint64_t>(static_cast<unsigned>(W::moveMask(limited))) << bit;
            if (bit + kDoubles == 64) {
                flags[n >> 5] = flagWord;
                flagWord = 0;
            }
            earlier = history;
            history = next;
        }
        if (flagWord != 0) {
            flags[frames >> 5] = flagWord;
        }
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
// multiple of kFrames, single packs for the rest. The per-set files choose.
template <class V>
struct NarrowLayout {
    using One = Single<V>;
    using Input = One;
    using Lowpass = One;
    using Shaper = One;
    using ShaperGain = One;
    using Blend = One;
    using Gain = One;
    using Predict = One;
    using Output = One;
    static constexpr int kFrames = 2;
};

template <class Layout>
struct Kernel {
    template <class W>
    static typename W::One pack(double leftFirst, double rightFirst, double leftSecond, double rightSecond) {
        alignas(32) double lanes[4] = {leftFirst, rightFirst, leftSecond, rightSecond};
        return W::loadOne(lanes);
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
        if (InputPass::readInputs(inL, inR, frames, c.x)) {
            noise.plan(frames, 1);
            noise.feed();
            InputPass::replaceTinyInputs(c.x, c.words, frames);
        }
        // Otherwise the words are made across the passes, each making its
        // share (in eighths of the chunk) as it goes.
        int share = 0;
        auto plan = [&](int eighths, int unitFrames) {
            share += eighths;
            noise.plan(frames * share / 8, frames / unitFrames);
        };

        typename Layout::Lowpass::Lowpass lowpass =
            pack<typename Layout::Lowpass>(lowLeftFirst, lowRightFirst, lowLeftSecond, lowRightSecond);
        plan(2, Layout::Lowpass::kFrames);
        if (!Passes<typename Layout::Lowpass>::lowpass(c.x, c.y, frames, s, lowpass, noise)) {
            return false;
        }
        plan(2, Layout::Shaper::kFrames);
        Passes<typename Layout::Shaper>::shapeCurve(c.x, c.y, c.k, frames, noise);
        Memory<typename Layout::ShaperGain> shaperMemory =
            memory<typename Layout::ShaperGain>(shapeLeftFirst, shapeRightFirst, shapeLeftSecond, shapeRightSecond);
        plan(1, Layout::ShaperGain::kFrames);
        Passes<typename Layout::ShaperGain>::shapeGain(c.x, c.y, c.k, frames, shaperMemory, noise);

        plan(s.highDrive ? 1 : 2, Layout::Blend::kFrames);
        Passes<typename Layout::Blend>::blendLow(c.x, c.y, frames, s, noise);
        if (s.highDrive) {
            plan(1, Layout::Blend::kFrames);
            Passes<typename Layout::Blend>::blendHigh(c.x, c.y, frames, s, noise);
        }

        const double zeros[4] = {0.0, 0.0, 0.0, 0.0};
        Memory<typename Layout::Gain> blendMemory =
            memory<typename Layout::Gain>(zeros, zeros, st.finalDiffLeft, st.finalDiffRight);
        std::memset(c.h, 0, sizeof(double) * 2 * kHistoryFrames);
        double* const h = c.h + 2 * kHistoryFrames;
        for (int k = 0; k < 3; ++k) {
            h[-2 * (k + 1)] = st.slewLeft[k];
            h[-2 * (k + 1) + 1] = st.slewRight[k];
        }
        plan(0, Layout::Gain::kFrames);
        if (!Passes<typename Layout::Gain>::blendGain(c.x, c.y, h, frames, blendMemory, noise)) {
            return false;
        }
        std::memset(c.limitFlags, 0, sizeof c.limitFlags);
        plan(1, Layout::Predict::kFrames);
        Passes<typename Layout::Predict>::predictLimits(c.y, h, c.limitFlags, frames, s.slewThreshold, noise);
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

} // namespace
} // namespace quorvane
