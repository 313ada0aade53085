#pragma once
// Stage arithmetic over a unit of packs W (see pack_groups.h): the
// difference gains and the sine polynomial of stages.h, operation for
// operation. Include only from the kernel files (see passes.h).

#include <cstdint>
#include <type_traits>

#include "engine/fast/sine_terms.h"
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

// sinePolynomial of stages.h for every lane of the unit, one term at a time
// in rising degree, with only the first kTerms terms after t itself: the
// caller has checked with sineTermsNeeded that the later ones cannot change
// any lane's sum.
template <class W, int kTerms>
[[gnu::always_inline]] inline PackOf<W> sinePolynomialOf(const PackOf<W>& t) {
    using P = PackOf<W>;
    const P t2 = W::mul(t, t);
    P power = W::mul(t2, t);
    P acc = W::sub(t, W::mul(power, set<W>(kSineCoefficients[0])));
#pragma GCC unroll 10
    for (int k = 1; k < kTerms; ++k) {
        power = W::mul(power, t2);
        if (k % 2 == 1) {
            acc = W::add(acc, W::mul(power, set<W>(kSineCoefficients[k])));
        } else {
            acc = W::sub(acc, W::mul(power, set<W>(kSineCoefficients[k])));
        }
    }
    return acc;
}

// Calls f(std::integral_constant<int, terms>{}) for terms in 1..10, so that
// a loop over a group of samples runs the polynomial with a term count fixed
// at compile time: no test or branch per unit.
template <class F>
[[gnu::always_inline]] inline void withSineTerms(int terms, const F& f) {
    switch (terms) {
    case 1:
        return f(std::integral_constant<int, 1>{});
    case 2:
        return f(std::integral_constant<int, 2>{});
    case 3:
        return f(std::integral_constant<int, 3>{});
    case 4:
        return f(std::integral_constant<int, 4>{});
    case 5:
        return f(std::integral_constant<int, 5>{});
    case 6:
        return f(std::integral_constant<int, 6>{});
    case 7:
        return f(std::integral_constant<int, 7>{});
    case 8:
        return f(std::integral_constant<int, 8>{});
    case 9:
        return f(std::integral_constant<int, 9>{});
    default:
        return f(std::integral_constant<int, 10>{});
    }
}

} // namespace
} // namespace quorvane
