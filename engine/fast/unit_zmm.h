#pragma once
// The AVX-512 unit: two packs, four stereo frames
// [L(n), R(n), ..., L(n+3), R(n+3)], in one 512-bit register, with the
// interface of SideBySide<OnePack<YmmPack>> (pack_groups.h), whose packs of
// two frames it uses where one pack alone is needed (the state, the lowpass
// memory). Comparisons give all-ones lanes as the other packs' do, so the
// passes read the same. Include only from kernel_avx512.cpp, the one file
// built for AVX-512.

#include <immintrin.h>

#include <cstdint>

#include "engine/fast/pack_ymm.h"

namespace quorvane {
namespace {

struct ZmmUnit {
    using Pack = __m512d;
    using One = __m256d;
    using Lowpass = One;
    static constexpr int kFrames = 4;
    static constexpr int kDoubles = 8;
    static constexpr int kAllLanes = 0xFF;

    static Pack set1(double v) { return _mm512_set1_pd(v); }
    static Pack load(const double* p) { return _mm512_loadu_pd(p); }
    static void store(double* p, Pack v) { _mm512_storeu_pd(p, v); }

    static One loadOne(const double* p) { return _mm256_loadu_pd(p); }
    static One oneFromLanes(double a, double b, double c, double d) { return _mm256_setr_pd(a, b, c, d); }
    static void storeOne(double* p, One a) { _mm256_storeu_pd(p, a); }
    static One last(Pack a) { return _mm512_extractf64x4_pd(a, 1); }
    static Pack endingWith(One a) { return _mm512_insertf64x4(_mm512_castpd256_pd512(a), a, 1); }

    static Pack add(Pack a, Pack b) { return _mm512_add_pd(a, b); }
    static Pack sub(Pack a, Pack b) { return _mm512_sub_pd(a, b); }
    static Pack mul(Pack a, Pack b) { return _mm512_mul_pd(a, b); }
    static Pack div(Pack a, Pack b) { return _mm512_div_pd(a, b); }
    // vminpd and vmaxpd return the second operand when either is NaN, as
    // their SSE2 and AVX forms do.
    static Pack min(Pack a, Pack b) { return _mm512_min_pd(a, b); }
    static Pack max(Pack a, Pack b) { return _mm512_max_pd(a, b); }

    static __m512i bits(Pack a) { return _mm512_castpd_si512(a); }
    static Pack andMask(Pack a, Pack b) { return _mm512_castsi512_pd(_mm512_and_si512(bits(a), bits(b))); }
    static Pack orMask(Pack a, Pack b) { return _mm512_castsi512_pd(_mm512_or_si512(bits(a), bits(b))); }
    static Pack andNot(Pack a, Pack b) { return _mm512_castsi512_pd(_mm512_andnot_si512(bits(a), bits(b))); }
    static __mmask8 lanes(Pack mask) { return _mm512_test_epi64_mask(bits(mask), bits(mask)); }
    static Pack select(Pack mask, Pack a, Pack b) { return _mm512_mask_blend_pd(lanes(mask), b, a); }
    static Pack fromMask(__mmask8 m) { return _mm512_castsi512_pd(_mm512_maskz_set1_epi64(m, -1)); }
    static Pack cmpEq(Pack a, Pack b) { return fromMask(_mm512_cmp_pd_mask(a, b, _CMP_EQ_OQ)); }
    static Pack cmpLt(Pack a, Pack b) { return fromMask(_mm512_cmp_pd_mask(a, b, _CMP_LT_OQ)); }
    static Pack cmpLe(Pack a, Pack b) { return fromMask(_mm512_cmp_pd_mask(a, b, _CMP_LE_OQ)); }
    static Pack cmpGt(Pack a, Pack b) { return fromMask(_mm512_cmp_pd_mask(a, b, _CMP_GT_OQ)); }
    static int moveMask(Pack m) { return static_cast<int>(lanes(m)); }

    // Each frame's previous frame: [frame 3 of prev, frames 0..2 of cur].
    static Pack frameShift(Pack prev, Pack cur) {
        return _mm512_castsi512_pd(_mm512_alignr_epi64(bits(cur), bits(prev), 6));
    }
    // Each frame's frame two back: [frames 2, 3 of prev, frames 0, 1 of cur].
    static Pack packShift(Pack prev, Pack cur) {
        return _mm512_castsi512_pd(_mm512_alignr_epi64(bits(cur), bits(prev), 4));
    }
    // lp := a × lp + b pack after pack, lp carried in from the unit before;
    // the values after each pack.
    static Pack recurrence(Pack a, Pack b, Lowpass& lp) {
        const One first =
            _mm256_add_pd(_mm256_mul_pd(_mm512_castpd512_pd256(a), lp), _mm512_castpd512_pd256(b));
        lp = _mm256_add_pd(_mm256_mul_pd(_mm512_extractf64x4_pd(a, 1), first), _mm512_extractf64x4_pd(b, 1));
        return _mm512_insertf64x4(_mm512_castpd256_pd512(first), lp, 1);
    }

    static Pack fusedMultiplyAdd(Pack a, Pack b, Pack c) { return _mm512_fmadd_pd(a, b, c); }

    // The largest lane (for magnitudes: no NaN reaches it).
    static double largestLane(Pack v) {
        return YmmPack::largestLane(_mm256_max_pd(_mm512_castpd512_pd256(v), _mm512_extractf64x4_pd(v, 1)));
    }

    static Pack loadFrames(const float* l, const float* r) {
        const __m128 left = _mm_loadu_ps(l);
        const __m128 right = _mm_loadu_ps(r);
        const __m256 frames = _mm256_set_m128(_mm_unpackhi_ps(left, right), _mm_unpacklo_ps(left, right));
        return _mm512_cvtps_pd(frames); // L0 R0 L1 R1 L2 R2 L3 R3
    }
    static Pack loadFrames(const double* l, const double* r) {
        const __m512i interleave = _mm512_setr_epi64(0, 8, 1, 9, 2, 10, 3, 11);
        return _mm512_permutex2var_pd(_mm512_castpd256_pd512(_mm256_loadu_pd(l)), interleave,
                                      _mm512_castpd256_pd512(_mm256_loadu_pd(r)));
    }
    static void storeFrames(float* l, float* r, Pack v) {
        const __m256 frames = _mm512_cvtpd_ps(v);
        const __m256 channels = _mm256_permutevar8x32_ps(frames, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
        _mm_storeu_ps(l, _mm256_castps256_ps128(channels));
        _mm_storeu_ps(r, _mm256_extractf128_ps(channels, 1));
    }
    static void storeFrames(double* l, double* r, Pack v) {
        const Pack channels = _mm512_permutexvar_pd(_mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7), v);
        _mm256_storeu_pd(l, _mm512_castpd512_pd256(channels));
        _mm256_storeu_pd(r, _mm512_extractf64x4_pd(channels, 1));
    }

    static Pack roundedToFloat(Pack v) { return _mm512_cvtps_pd(_mm512_cvtpd_ps(v)); }

    // Eight unsigned words, exactly: flip the top bit, convert as signed, add 2^31.
    static Pack wordsToDouble(const std::uint32_t* w) {
        const __m256i words = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(w)),
                                               _mm256_set1_epi32(static_cast<int>(0x80000000u)));
        return _mm512_add_pd(_mm512_cvtepi32_pd(words), _mm512_set1_pd(kNoiseWordOffset));
    }
};

} // namespace
} // namespace quorvane
