// The fast kernel for every x86 CPU: SSE2, a pack of two frames as two
// 128-bit registers [L, R]. Built with the project's usual flags only.

#include <emmintrin.h>

#include "engine/fast_kernel.h"
#include "engine/fma.h"

namespace quorvane {
namespace {

struct Sse2 {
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
        return {fusedMultiplyAdd2(a.lo, b.lo, c.lo), fusedMultiplyAdd2(a.hi, b.hi, c.hi)};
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

    // --- The shaper's fma without an FMA instruction ---------------------
    //
    // a × b = ph + pl exactly (Dekker's product with Veltkamp's split),
    // c + ph = th + tl exactly (Knuth's two-sum), and then
    // fma(a, b, c) = RN(th + RO(tl + pl)), with RO rounding to odd
    // (Boldo and Melquiond, "Emulation of FMA and correctly-rounded sums:
    // proved algorithms using rounding to odd", IEEE TC 57(4), 2008). That
    // holds as long as nothing overflows or underflows, which the operand
    // ranges of inRange guarantee; other lanes take fusedMultiplyAdd.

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
        const __m128d pl = _mm_add_pd(
            _mm_add_pd(_mm_add_pd(_mm_sub_pd(_mm_mul_pd(ah, bh), ph), _mm_mul_pd(ah, bl)), _mm_mul_pd(al, bh)),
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
        const __m128d addend = _mm_and_pd(_mm_cmple_pd(absC, _mm_set1_pd(0x1p600)),
                                          _mm_or_pd(_mm_cmpge_pd(absC, _mm_set1_pd(0x1p-600)),
                                                    _mm_cmpeq_pd(c, _mm_setzero_pd())));
        return _mm_and_pd(factors, addend);
    }

    static __m128d fusedMultiplyAdd2(__m128d a, __m128d b, __m128d c) {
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

namespace kernels {

bool chunkSse2(EngineState& state, const ChunkSetup& setup, const float* inL, const float* inR, float* outL,
               float* outR, int frames) {
    return processChunk<Sse2>(state, setup, inL, inR, outL, outR, frames);
}

bool chunkSse2(EngineState& state, const ChunkSetup& setup, const double* inL, const double* inR, double* outL,
               double* outR, int frames) {
    return processChunk<Sse2>(state, setup, inL, inR, outL, outR, frames);
}

double sse2FusedMultiplyAdd(double a, double b, double c) {
    return _mm_cvtsd_f64(Sse2::fusedMultiplyAdd2(_mm_set1_pd(a), _mm_set1_pd(b), _mm_set1_pd(c)));
}

} // namespace kernels
} // namespace quorvane
