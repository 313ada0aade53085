#pragma once
// Units of work over packs: OnePack<V> is a pack of V (two stereo frames)
// with the few operations that follow from that shape, and SideBySide<U>
// puts two units of U side by side with U's interface, so that every step of
// a pass has twice the independent operations in flight (the chains are
// long, and the CPU's window does not reach the next pack on its own).
// Include only from the kernel files (see passes.h).

#include <cstdint>

namespace quorvane {
namespace {

// The pack of V as a unit of work: the operations V supplies, and the few
// that follow from a pack holding two frames.
template <class V>
struct OnePack : V {
    using One = typename V::Pack;
    using Lowpass = One;
    static constexpr int kFrames = 2;
    static constexpr int kDoubles = 4;
    static constexpr int kAllLanes = 0xF;

    static One loadOne(const double* p) { return V::load(p); }
    static One oneFromLanes(double a, double b, double c, double d) { return V::fromLanes(a, b, c, d); }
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
struct SideBySide {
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
    [[gnu::always_inline]] static One oneFromLanes(double a, double b, double c, double d) {
        return U::oneFromLanes(a, b, c, d);
    }
    [[gnu::always_inline]] static void storeOne(double* p, const One& a) { U::storeOne(p, a); }
    [[gnu::always_inline]] static One last(const Pack& a) { return U::last(a.second); }
    [[gnu::always_inline]] static Pack endingWith(const One& a) {
        return {U::endingWith(a), U::endingWith(a)};
    }
    [[gnu::always_inline]] static Pack set1(double x) {
        const Half v = U::set1(x);
        return {v, v};
    }
    [[gnu::always_inline]] static Pack load(const double* p) {
        return {U::load(p), U::load(p + U::kDoubles)};
    }
    [[gnu::always_inline]] static void store(double* p, const Pack& a) {
        U::store(p, a.first);
        U::store(p + U::kDoubles, a.second);
    }
#define QUORVANE_SIDE_BY_SIDE_BINARY(name)                                                                   \
    [[gnu::always_inline]] static Pack name(const Pack& a, const Pack& b) {                                  \
        return {U::name(a.first, b.first), U::name(a.second, b.second)};                                     \
    }
    QUORVANE_SIDE_BY_SIDE_BINARY(add)
    QUORVANE_SIDE_BY_SIDE_BINARY(sub)
    QUORVANE_SIDE_BY_SIDE_BINARY(mul)
    QUORVANE_SIDE_BY_SIDE_BINARY(div)
    QUORVANE_SIDE_BY_SIDE_BINARY(min)
    QUORVANE_SIDE_BY_SIDE_BINARY(max)
    QUORVANE_SIDE_BY_SIDE_BINARY(andMask)
    QUORVANE_SIDE_BY_SIDE_BINARY(orMask)
    QUORVANE_SIDE_BY_SIDE_BINARY(andNot)
    QUORVANE_SIDE_BY_SIDE_BINARY(cmpEq)
    QUORVANE_SIDE_BY_SIDE_BINARY(cmpLt)
    QUORVANE_SIDE_BY_SIDE_BINARY(cmpLe)
    QUORVANE_SIDE_BY_SIDE_BINARY(cmpGt)
#undef QUORVANE_SIDE_BY_SIDE_BINARY
    [[gnu::always_inline]] static Pack select(const Pack& mask, const Pack& a, const Pack& b) {
        return {U::select(mask.first, a.first, b.first), U::select(mask.second, a.second, b.second)};
    }
    [[gnu::always_inline]] static Pack fusedMultiplyAdd(const Pack& a, const Pack& b, const Pack& c) {
        return {U::fusedMultiplyAdd(a.first, b.first, c.first),
                U::fusedMultiplyAdd(a.second, b.second, c.second)};
    }
    [[gnu::always_inline]] static double largestLane(const Pack& a) {
        return U::largestLane(U::max(a.first, a.second));
    }
    [[gnu::always_inline]] static int moveMask(const Pack& m) {
        return U::moveMask(m.first) | (U::moveMask(m.second) << U::kDoubles);
    }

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
    [[gnu::always_inline]] static Pack roundedToFloat(const Pack& a) {
        return {U::roundedToFloat(a.first), U::roundedToFloat(a.second)};
    }
    [[gnu::always_inline]] static Pack wordsToDouble(const std::uint32_t* w) {
        return {U::wordsToDouble(w), U::wordsToDouble(w + U::kDoubles)};
    }
};
} // namespace
} // namespace quorvane
