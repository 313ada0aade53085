#pragma once
// The SSE2 pack: two stereo frames [L(n), R(n), L(n+1), R(n+1)] as two
// 128-bit registers, one per frame. Every x86 CPU has it; the AVX2 kernel
// uses it too (with the FMA instruction) where a frame's previous frame is
// then a whole register. Include only from the kernel files (see passes.h).

#include <emmintrin.h>

#include <cstdint>

namespace quorvane {
namespace {

constexpr double kNoiseWordOffset = 2147483648.0; // unsigned words via signed conversion

// Fma supplies the shaper's fused multiply-add on one register.
template <class Fma>
struct XmmPairPack {
    struct Pack {
        __m128d lo; // frame n: [L, R]
        __m128d hi; // frame n + 1
    };

    static Pack set1(double v) {
        const __m128d x = _mm_set1_pd(v);
        return {x, x};
    }
    static Pack load(const double* p) { return {_mm_loadu_pd(p), _mm_loadu_pd(p + 2)}; }
    static Pack fromLanes(double a, double b, double c, double d) {
        return {_mm_setr_pd(a, b), _mm_setr_pd(c, d)};
    }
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

    // The largest lane (for magnitudes: no NaN reaches it).
    static double largestLane(Pack v) {
        const __m128d m = _mm_max_pd(v.lo, v.hi);
        return _mm_cvtsd_f64(_mm_max_sd(m, _mm_unpackhi_pd(m, m)));
    }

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
} // namespace
} // namespace quorvane
