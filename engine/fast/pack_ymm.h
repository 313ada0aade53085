#pragma once
// The AVX2 pack: two stereo frames [L(n), R(n), L(n+1), R(n+1)] in one
// 256-bit register, with the FMA instruction (correctly rounded by
// definition) for the shaper's fused multiply-add. Include only from
// kernel_avx2.cpp, the one file built for AVX2 and FMA.

#include <immintrin.h>

#include <cstdint>

#include "engine/fast/pack_xmm.h"

namespace quorvane {
namespace {

struct YmmPack {
    using Pack = __m256d;

    static Pack set1(double v) { return _mm256_set1_pd(v); }
    static Pack load(const double* p) { return _mm256_loadu_pd(p); }
    static Pack fromLanes(double a, double b, double c, double d) { return _mm256_setr_pd(a, b, c, d); }
    static void store(double* p, Pack v) { _mm256_storeu_pd(p, v); }

    static Pack add(Pack a, Pack b) { return _mm256_add_pd(a, b); }
    static Pack sub(Pack a, Pack b) { return _mm256_sub_pd(a, b); }
    static Pack mul(Pack a, Pack b) { return _mm256_mul_pd(a, b); }
    static Pack div(Pack a, Pack b) { return _mm256_div_pd(a, b); }
    // vminpd and vmaxpd return the second operand when either is NaN, so with
    // the bound second they are fmin and fmax for these uses.
    static Pack min(Pack a, Pack b) { return _mm256_min_pd(a, b); }
    static Pack max(Pack a, Pack b) { return _mm256_max_pd(a, b); }

    static Pack andMask(Pack a, Pack b) { return _mm256_and_pd(a, b); }
    static Pack orMask(Pack a, Pack b) { return _mm256_or_pd(a, b); }
    static Pack andNot(Pack a, Pack b) { return _mm256_andnot_pd(a, b); }
    static Pack select(Pack mask, Pack a, Pack b) { return _mm256_blendv_pd(b, a, mask); }
    static Pack cmpEq(Pack a, Pack b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
    static Pack cmpLt(Pack a, Pack b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
    static Pack cmpLe(Pack a, Pack b) { return _mm256_cmp_pd(a, b, _CMP_LE_OQ); }
    static Pack cmpGt(Pack a, Pack b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
    static int moveMask(Pack m) { return _mm256_movemask_pd(m); }

    // [frame n + 1 of prev, frame n of cur]: each frame's previous frame, as
    // one cross-lane permute.
    static Pack frameShift(Pack prev, Pack cur) { return _mm256_permute2f128_pd(prev, cur, 0x21); }

    // The largest lane (for magnitudes: no NaN reaches it).
    static double largestLane(Pack v) {
        const __m128d half = _mm_max_pd(_mm256_castpd256_pd128(v), _mm256_extractf128_pd(v, 1));
        return _mm_cvtsd_f64(_mm_max_sd(half, _mm_unpackhi_pd(half, half)));
    }

    static Pack fusedMultiplyAdd(Pack a, Pack b, Pack c) { return _mm256_fmadd_pd(a, b, c); }

    static Pack loadFrames(const float* l, const float* r) {
        const __m128 left = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(l)));
        const __m128 right = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r)));
        return _mm256_cvtps_pd(_mm_unpacklo_ps(left, right)); // L0 R0 L1 R1
    }
    static Pack loadFrames(const double* l, const double* r) {
        const __m128d left = _mm_loadu_pd(l);
        const __m128d right = _mm_loadu_pd(r);
        return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_unpacklo_pd(left, right)),
                                    _mm_unpackhi_pd(left, right), 1);
    }
    static void storeFrames(float* l, float* r, Pack v) {
        const __m128 frames = _mm256_cvtpd_ps(v);                                        // L0 R0 L1 R1
        const __m128 channels = _mm_shuffle_ps(frames, frames, _MM_SHUFFLE(3, 1, 2, 0)); // L0 L1 R0 R1
        _mm_storel_epi64(reinterpret_cast<__m128i*>(l), _mm_castps_si128(channels));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(r), _mm_castps_si128(_mm_movehl_ps(channels, channels)));
    }
    static void storeFrames(double* l, double* r, Pack v) {
        const __m128d first = _mm256_castpd256_pd128(v);
        const __m128d second = _mm256_extractf128_pd(v, 1);
        _mm_storeu_pd(l, _mm_unpacklo_pd(first, second));
        _mm_storeu_pd(r, _mm_unpackhi_pd(first, second));
    }

    static Pack roundedToFloat(Pack v) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(v)); }

    // Four unsigned words, exactly: flip the top bit, convert as signed, add 2^31.
    static Pack wordsToDouble(const std::uint32_t* w) {
        const __m128i words = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w)),
                                            _mm_set1_epi32(static_cast<int>(0x80000000u)));
        return _mm256_add_pd(_mm256_cvtepi32_pd(words), _mm256_set1_pd(kNoiseWordOffset));
    }
};

} // namespace
} // namespace quorvane
