#pragma once
// Deterministic stereo test signals, shared by the tests and the benchmark:
// integer arithmetic, + and × and the engine's own sine polynomial only, so
// every build generates the same bits.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/stages.h"

namespace qvsignals {

// A small linear congruential generator: integer arithmetic only, so every
// build draws the same sequence.
class Lcg {
public:
    explicit Lcg(std::uint32_t seed) : state_(seed) {}
    std::uint32_t next() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_;
    }
    // Uniform in [-1, 1), exact in double on every build.
    double uniform() { return static_cast<double>(next() >> 8) * 0x1p-23 - 1.0; }

private:
    std::uint32_t state_;
};

// Two channels of samples and the pointer array a block call takes, for the
// engine's calls and a host's alike.
template <typename Sample>
struct Stereo {
    explicit Stereo(std::size_t frames) : left(frames), right(frames) {}
    std::vector<Sample> left, right;
    Sample* channels[2] = {nullptr, nullptr};
    // Set anew on each call, so that a copy points at its own channels.
    Sample** pointers() {
        channels[0] = left.data();
        channels[1] = right.data();
        return channels;
    }
    std::size_t frames() const { return left.size(); }
};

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
        const double env =
            0.6 + 0.4 * quorvane::sinePolynomial(static_cast<double>(i % 4000) * 0.0007853981633974483 - 1.5);
        s.left[i] = level * env * (0.8 * quorvane::sinePolynomial(phaseL) + 0.2 * noise.uniform());
        s.right[i] = level * env * (0.7 * quorvane::sinePolynomial(phaseR) - 0.3 * noise.uniform());
    }
}

// Music in sections of sectionFrames at levels from quiet to hot (0.05,
// 0.3, 0.8, 1.2), in turn: a programme whose level moves as a mix does.
inline Stereo<double> musicInSections(std::size_t frames, std::size_t sectionFrames, std::uint32_t seed) {
    const double levels[] = {0.05, 0.3, 0.8, 1.2};
    Stereo<double> s(frames);
    fillMusic(s, 1.0, seed);
    for (std::size_t i = 0; i < frames; ++i) {
        const double level = levels[(i / sectionFrames) % 4];
        s.left[i] *= level;
        s.right[i] *= level;
    }
    return s;
}

// White noise, uniform within ±peak, different in each channel.
inline Stereo<double> noise(std::size_t frames, double peak, std::uint32_t seed) {
    Lcg rng(seed);
    Stereo<double> s(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        s.left[i] = peak * rng.uniform();
        s.right[i] = peak * rng.uniform();
    }
    return s;
}

// 10^(-100/20): the peak of noise at -100 dBFS.
inline constexpr double kMinus100Dbfs = 1.0e-5;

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

// A sine of the given frequency and peak at the given rate, the same in both
// channels (the right a quarter period later). The phase is kept as a whole
// number of 2^-32 turns, each sample's value folded into the polynomial's
// range: every build draws the same bits.
inline Stereo<double> sine(std::size_t frames, double frequency, double rate, double peak) {
    constexpr double kTwoPi = 6.283185307179586;
    constexpr double kPi = 3.141592653589793;
    const auto step = static_cast<std::uint32_t>(frequency / rate * 4294967296.0);
    const auto valueAt = [&](std::uint32_t phase) {
        double t = static_cast<double>(phase) * 0x1p-32 * kTwoPi; // 0..2 pi
        if (t > kPi) t -= kTwoPi;                                 // -pi..pi
        if (t > 0.5 * kPi) t = kPi - t;
        if (t < -0.5 * kPi) t = -kPi - t;
        return peak * quorvane::sinePolynomial(t);
    };
    Stereo<double> s(frames);
    std::uint32_t phase = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        s.left[i] = valueAt(phase);
        s.right[i] = valueAt(phase + 0x40000000u);
        phase += step;
    }
    return s;
}

// The largest magnitude of both channels.
template <typename Sample>
double peakOf(const Stereo<Sample>& s) {
    double peak = 0.0;
    for (std::size_t i = 0; i < s.frames(); ++i) {
        const double l = s.left[i] < 0 ? -static_cast<double>(s.left[i]) : static_cast<double>(s.left[i]);
        const double r = s.right[i] < 0 ? -static_cast<double>(s.right[i]) : static_cast<double>(s.right[i]);
        peak = l > peak ? l : peak;
        peak = r > peak ? r : peak;
    }
    return peak;
}

// The root mean square of both channels together.
inline double rmsOf(const Stereo<double>& s) {
    double sum = 0.0;
    for (std::size_t i = 0; i < s.frames(); ++i) {
        sum += s.left[i] * s.left[i] + s.right[i] * s.right[i];
    }
    return std::sqrt(sum / (2.0 * static_cast<double>(s.frames())));
}

// 10^(-18/20) and 10^(-9/20): a mix's and a loud master's RMS level.
inline constexpr double kMinus18Dbfs = 0.12589254117941673;
inline constexpr double kMinus9Dbfs = 0.35481338923357547;

// A mix: pink noise (white noise through an economical three-pole pinking
// filter), different in each channel, at -18 dBFS RMS; its crest factor is
// about 14 dB.
inline Stereo<double> mix(std::size_t frames, std::uint32_t seed) {
    Lcg rng(seed);
    Stereo<double> s(frames);
    double l[3] = {0.0, 0.0, 0.0}, r[3] = {0.0, 0.0, 0.0};
    const auto pink = [](double(&b)[3], double white) {
        b[0] = 0.99765 * b[0] + white * 0.0990460;
        b[1] = 0.96300 * b[1] + white * 0.2965164;
        b[2] = 0.57000 * b[2] + white * 1.0526913;
        return b[0] + b[1] + b[2] + white * 0.1848;
    };
    for (std::size_t i = 0; i < frames; ++i) {
        s.left[i] = pink(l, rng.uniform());
        s.right[i] = pink(r, rng.uniform());
    }
    const double gain = kMinus18Dbfs / rmsOf(s);
    for (std::size_t i = 0; i < frames; ++i) {
        s.left[i] *= gain;
        s.right[i] *= gain;
    }
    return s;
}

// A loud master: the mix raised and soft-limited (a cubic curve up to a
// ceiling of -0.5 dBFS) to -9 dBFS RMS; its crest factor is about 8.5 dB.
inline Stereo<double> loudMaster(std::size_t frames, std::uint32_t seed) {
    const Stereo<double> source = mix(frames, seed);
    const auto limited = [&](double gain) {
        Stereo<double> s(frames);
        const auto curve = [gain](double x) {
            const double v = x * gain;
            const double c = v > 1.0 ? 1.0 : v < -1.0 ? -1.0 : v;
            return 0.944 * c * (1.5 - 0.5 * c * c);
        };
        for (std::size_t i = 0; i < frames; ++i) {
            s.left[i] = curve(source.left[i]);
            s.right[i] = curve(source.right[i]);
        }
        return s;
    };
    double low = 0.1, high = 20.0; // the gain, by bisection on the RMS
    for (int step = 0; step < 40; ++step) {
        const double middle = 0.5 * (low + high);
        (rmsOf(limited(middle)) < kMinus9Dbfs ? low : high) = middle;
    }
    return limited(low);
}

} // namespace qvsignals
