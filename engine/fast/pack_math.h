#pragma once
// Stage arithmetic over a unit of packs W (see pack_groups.h): the
// difference gains and the sine polynomial of stages.h, operation for
// operation. Include only from the kernel files (see passes.h).

#include <cstdint>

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
