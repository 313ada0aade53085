#pragma once
// Stage arithmetic over a unit of packs W (see pack_groups.h): the
// difference gains and the sine polynomial of stages.h, operation for
// operation. Include only from the kernel files (see passes.h).

#include <cstdint>

#include "engine/stages.h"

namespace quorvane {
namespace {

template <class W>
using PackOf = typename W::Pack;

template <class W>
[[gnu::always_inline]] inline PackOf<W> set(double v) {
    return W::set1(v);
}

template <class W>
[[gnu::always_inline]] inline PackOf<W> abs(const PackOf<W>& v) {
    return W::andNot(W::set1(-0.0), v);
}

// The sine blend's clamp, fmax(fmin(x, 1.0), -1.0): the bound second in
// each, so a NaN x gives 1.0 as the standard functions do.
template <class W>
[[gnu::always_inline]] inline PackOf<W> clampToUnit(const PackOf<W>& v) {
    return W::max(W::min(v, W::set1(1.0)), W::set1(-1.0));
}

// A differenceGain memory: the previous unit's e0..e3.
template <class W>
struct Memory {
    PackOf<W> e0, e1, e2, e3;
};

// Where differenceGain's memory of the previous sample sits: in the previous
// pack, same lanes (the shaper: the previous sample of the same filter set),
// or one frame back (the sine blend: the previous sample of the channel).
enum class DifferenceHistory { PreviousPack, PreviousFrame };

// differenceGain of stages.h for every lane of the unit.
template <class W, DifferenceHistory H>
[[gnu::always_inline]] inline PackOf<W> differenceGainOver(const PackOf<W>& in, const PackOf<W>& out,
                                                           Memory<W>& m) {
    using P = PackOf<W>;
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
    const P weights = W::add(W::sub(W::add(set<W>(1.0), W::mul(abs<W>(e2), set<W>(kDiffWeight2))),
                                    W::mul(abs<W>(e3), set<W>(kDiffWeight3))),
                             W::mul(abs<W>(e4), set<W>(kDiffWeight4)));
    return W::mul(out, weights);
}

// The shaper's: its memory is the previous sample of the same filter set.
template <class W>
[[gnu::always_inline]] inline PackOf<W> shaperDifferenceGain(const PackOf<W>& in, const PackOf<W>& out,
                                                             Memory<W>& m) {
    return differenceGainOver<W, DifferenceHistory::PreviousPack>(in, out, m);
}

// The sine blend's: its memory is the channel's previous sample.
template <class W>
[[gnu::always_inline]] inline PackOf<W> blendDifferenceGain(const PackOf<W>& in, const PackOf<W>& out,
                                                            Memory<W>& m) {
    return differenceGainOver<W, DifferenceHistory::PreviousFrame>(in, out, m);
}

// Exact shortcut: the sine polynomial's terms from k on (the term of degree
// 2k + 3, k >= 1) cannot change the sum while every |t| of the unit lies
// below kSineTermBound[k], so they are not computed. The argument:
// - |t| <= pi/2 + 1e-8 where the blend calls it (t is a clamped value times
//   a scale), and there every partial sum t - t^3/6 + ... has at least half
//   the magnitude of t, so one ulp of it exceeds 2^-54 |t|.
// - An addition of d to a sum s gives s exactly when |d| < ulp(s) / 4 (a
//   quarter, not a half: below a power of two the spacing halves).
// - The rounded term fl(power × c_k) is at most 1.01 |t|^(2k+3) c_k above the
//   subnormal range, and the bound is (2^-57 / c_k)^(1 / (2k + 2)) rounded
//   down, so the term is below 2^-56 |t| < ulp / 4. For |t| < 2^-1000, t² is
//   zero and every term is a zero, which leaves a non-zero sum as it is.
// - Later terms are no larger: |t²| < 1 and the coefficients fall, and
//   rounding is monotonic; so every skipped addition would have returned
//   the sum unchanged.
// - Signed zeros: the first step, t - t^3 c_0, is always computed. For
//   t = -0 it gives +0 (as the full sum does), and adding zeros to +0 keeps
//   +0; returning t itself would give -0.
// t is never NaN here (the clamp makes every t finite); a NaN bound test
// would fail and keep every term anyway.
inline constexpr double kSineTermBound[10] = {
    0.0, 1.69e-4, 5.71e-3, 3.54e-2, 0.110, 0.243, 0.436, 0.687, 0.990, 1.341,
};

// How many terms (after t itself) the unit needs: the first k whose bound
// every |t| is below, or 10 for all of them.
inline int sineTermsNeeded(double largestMagnitude) {
    int terms = 1;
    while (terms < 10 && !(largestMagnitude < kSineTermBound[terms])) {
        ++terms;
    }
    return terms;
}

// sinePolynomial of stages.h for every lane of the unit, one term at a time
// in rising degree, without the terms that cannot change any lane's sum.
template <class W>
[[gnu::always_inline]] inline PackOf<W> sinePolynomial(const PackOf<W>& t) {
    using P = PackOf<W>;
    const int terms = sineTermsNeeded(W::largestLane(abs<W>(t)));
    const P t2 = W::mul(t, t);
    P power = W::mul(t2, t);
    P acc = W::sub(t, W::mul(power, set<W>(kSineCoefficients[0])));
    for (int k = 1; k < terms; ++k) {
        power = W::mul(power, t2);
        if (k % 2 == 1) {
            acc = W::add(acc, W::mul(power, set<W>(kSineCoefficients[k])));
        } else {
            acc = W::sub(acc, W::mul(power, set<W>(kSineCoefficients[k])));
        }
    }
    return acc;
}

} // namespace
} // namespace quorvane
