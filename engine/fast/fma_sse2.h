#pragma once
// The shaper's fused multiply-add on SSE2, which has no FMA instruction.
// Include only from kernel_sse2.cpp.

#include <emmintrin.h>

#include "engine/fma.h"

namespace quorvane {
namespace {

// The shaper's fma without an FMA instruction.
//
// a × b = ph + pl exactly (Dekker's product with Veltkamp's split),
// c + ph = th + tl exactly (Knuth's two-sum), and then
// fma(a, b, c) = RN(th + RO(tl + pl)), with RO rounding to odd
// (Boldo and Melquiond, "Emulation of FMA and correctly-rounded sums:
// proved algorithms using rounding to odd", IEEE TC 57(4), 2008). That
// holds as long as nothing overflows or underflows, which the operand
// ranges of inRange guarantee; other lanes take fusedMultiplyAdd.
struct EmulatedFma {
    static __m128d twoSumError(__m128d a, __m128d b, __m128d s) {
        const __m128d bb = _mm_sub_pd(s, a);
        return _mm_add_pd(_mm_sub_pd(a, _mm_sub_pd(s, bb)), _mm_sub_pd(b, bb));
    }

    static void split(__m128d a, __m128d& hi, __m128d& lo) {
        const __m128d t = _mm_mul_pd(a, _mm_set1_pd(134217729.0)); // 2^27 + 1
        hi = _mm_sub_pd(t, _mm_sub_pd(t, a));
        lo = _mm_sub_pd(a, hi);
    }

    // s rounded to odd instead of to nearest, given the exact error e of s:
    // when s is inexact and its last bit is even, the neighbour toward the
    // exact sum, one unit of the last place away in the direction of e.
    static __m128d toOdd(__m128d s, __m128d e) {
        const __m128i bits = _mm_castpd_si128(s);
        const __m128i one = _mm_set_epi32(0, 1, 0, 1);
        const __m128i evenDwords = _mm_cmpeq_epi32(_mm_and_si128(bits, one), _mm_setzero_si128());
        const __m128i even = _mm_shuffle_epi32(evenDwords, _MM_SHUFFLE(2, 2, 0, 0));
        const __m128i inexact = _mm_castpd_si128(_mm_cmpneq_pd(e, _mm_setzero_pd()));
        // All ones (-1) where s and e differ in sign, else +1.
        const __m128i signsDiffer = _mm_srai_epi32(_mm_castpd_si128(_mm_xor_pd(s, e)), 31);
        const __m128i step = _mm_or_si128(_mm_shuffle_epi32(signsDiffer, _MM_SHUFFLE(3, 3, 1, 1)), one);
        return _mm_castsi128_pd(_mm_add_epi64(bits, _mm_and_si128(_mm_and_si128(even, inexact), step)));
    }

    static __m128d fusedMultiplyAddInRange(__m128d a, __m128d b, __m128d c) {
        __m128d ah, al, bh, bl;
        split(a, ah, al);
        split(b, bh, bl);
        const __m128d ph = _mm_mul_pd(a, b);
        const __m128d pl =
            _mm_add_pd(_mm_add_pd(_mm_add_pd(_mm_sub_pd(_mm_mul_pd(ah, bh), ph), _mm_mul_pd(ah, bl)),
                                  _mm_mul_pd(al, bh)),
                       _mm_mul_pd(al, bl));
        const __m128d th = _mm_add_pd(c, ph);
        const __m128d tl = twoSumError(c, ph, th);
        const __m128d s = _mm_add_pd(tl, pl);
        const __m128d v = toOdd(s, twoSumError(tl, pl, s));
        return _mm_add_pd(th, v);
    }

    // Where the construction is exact: |a| and |b| in [2^-250, 2^250] (no
    // overflow in the split or the product, and a product error far above
    // the subnormal range), c zero or |c| in [2^-600, 2^600]. The shaper's
    // operands (E²·k, E², E) lie there for |E| in [2^-120, 2^120], which is
    // every audible level and the tiny-input replacement's too.
    static __m128d inRange(__m128d a, __m128d b, __m128d c) {
        const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
        const __m128d absA = _mm_and_pd(a, absMask);
        const __m128d absB = _mm_and_pd(b, absMask);
        const __m128d absC = _mm_and_pd(c, absMask);
        const __m128d factors = _mm_and_pd(_mm_cmpge_pd(_mm_min_pd(absA, absB), _mm_set1_pd(0x1p-250)),
                                           _mm_cmple_pd(_mm_max_pd(absA, absB), _mm_set1_pd(0x1p250)));
        const __m128d addend = _mm_and_pd(
            _mm_cmple_pd(absC, _mm_set1_pd(0x1p600)),
            _mm_or_pd(_mm_cmpge_pd(absC, _mm_set1_pd(0x1p-600)), _mm_cmpeq_pd(c, _mm_setzero_pd())));
        return _mm_and_pd(factors, addend);
    }

    static __m128d apply(__m128d a, __m128d b, __m128d c) {
        if (_mm_movemask_pd(inRange(a, b, c)) == 0x3) {
            return fusedMultiplyAddInRange(a, b, c);
        }
        alignas(16) double la[2], lb[2], lc[2];
        _mm_store_pd(la, a);
        _mm_store_pd(lb, b);
        _mm_store_pd(lc, c);
        return _mm_set_pd(quorvane::fusedMultiplyAdd(la[1], lb[1], lc[1]),
                          quorvane::fusedMultiplyAdd(la[0], lb[0], lc[0]));
    }
};

} // namespace
} // namespace quorvane
