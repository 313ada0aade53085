#pragma once
// How many terms of the sine polynomial a group of samples needs: an exact
// shortcut of the fast kernel (pack_math.h), here on its own so that the
// tests can aim at its bounds.

#include "engine/stages.h"

namespace quorvane {
namespace {

// Exact shortcut: the sine polynomial's terms from k on (the term of degree
// 2k + 3, k >= 1) cannot change the sum while every |t| of a group lies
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

// The term counts of a whole group of blend inputs x (the fast kernel's
// group is the chunk), from m, the largest min(|x|, 1) of the group: that is
// |clamp(x)| for every x (1 for a NaN x, which the clamp makes 1.0). The
// plain sine's t is clamp(x) × kSineScale and the curve's is |u| × u with u
// = clamp(x) × kSecondSineScale; rounding is monotonic, so every |t| of the
// group is at most the t these give for m, and the bound test on that t
// holds for every sample of the group.
inline int plainSineTermsFor(double largestClamped) { return sineTermsNeeded(largestClamped * kSineScale); }
inline int curveSineTermsFor(double largestClamped) {
    const double u = largestClamped * kSecondSineScale;
    return sineTermsNeeded(u * u);
}

} // namespace
} // namespace quorvane
