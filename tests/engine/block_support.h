#pragma once
// Stereo buffers and deterministic test signals for the block calls. The
// signals use only + and × (and the engine's own sine polynomial), so every
// build generates the same bits.

#include <cstdint>
#include <vector>

#include "engine/stages.h"
#include "tests/support/lcg.h"
#include "tests/support/stereo.h"

namespace quorvane::test {

// Something like music: two detuned partials per channel with a slow
// envelope and a little noise; both channels differ.
inline void fillMusic(Stereo<double>& s, double level, std::uint32_t seed) {
    Lcg noise(seed);
    double phaseL = 0.0, phaseR = 0.3;
    for (std::size_t i = 0; i < s.frames(); ++i) {
        phaseL += 0.031;
        phaseR += 0.047;
        if (phaseL > 1.5) phaseL -= 3.0;
        if (phaseR > 1.5) phaseR -= 3.0;
        const double env = 0.6 + 0.4 * quorvane::sinePolynomial(static_cast<double>(i % 4000) * 0.0007853981633974483 - 1.5);
        s.left[i] = level * env * (0.8 * quorvane::sinePolynomial(phaseL) + 0.2 * noise.uniform());
        s.right[i] = level * env * (0.7 * quorvane::sinePolynomial(phaseR) - 0.3 * noise.uniform());
    }
}

inline Stereo<float> toFloat(const Stereo<double>& s) {
    Stereo<float> f(s.frames());
    for (std::size_t i = 0; i < s.frames(); ++i) {
        f.left[i] = static_cast<float>(s.left[i]);
        f.right[i] = static_cast<float>(s.right[i]);
    }
    return f;
}

inline Stereo<double> toDouble(const Stereo<float>& s) {
    Stereo<double> d(s.frames());
    for (std::size_t i = 0; i < s.frames(); ++i) {
        d.left[i] = static_cast<double>(s.left[i]);
        d.right[i] = static_cast<double>(s.right[i]);
    }
    return d;
}

} // namespace quorvane::test
