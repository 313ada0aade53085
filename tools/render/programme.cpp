#include "tools/render/programme.h"

#include <cmath>
#include <cstdint>

namespace quorvane::render {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The hits' noise: a fixed xorshift sequence, so the programme never
// depends on (or disturbs) rand(), which seeds the plug-in.
class NoiseSource {
public:
    double next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<double>(state_) / 2147483648.0 - 1.0;
    }

private:
    std::uint32_t state_ = 0x9E3779B9u;
};

void addSample(StereoSignal& s, std::size_t i, double left, double right) {
    s.left[i] = static_cast<float>(static_cast<double>(s.left[i]) + left);
    s.right[i] = static_cast<float>(static_cast<double>(s.right[i]) + right);
}

} // namespace

StereoSignal testProgramme() {
    const double rate = static_cast<double>(kProgrammeRate);
    const auto frames = static_cast<std::size_t>(6.0 * rate);
    StereoSignal s{std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f)};

    // 0 to 2 s: a low note, 55 Hz with its 2nd and 3rd harmonics, 5 ms attack, slow decay.
    for (std::size_t i = 0; i < static_cast<std::size_t>(2.0 * rate); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double envelope = std::fmin(t / 0.005, 1.0) * std::exp(-t / 0.6);
        const double w = 2.0 * kPi * 55.0 * t;
        const double note = (std::sin(w) + 0.5 * std::sin(2.0 * w) + 0.25 * std::sin(3.0 * w)) / 1.6;
        addSample(s, i, 0.5 * envelope * note, 0.5 * envelope * note);
    }

    // 2 to 3 s: four hits, a pitch-dropping body and a noise snap, panned alternately.
    NoiseSource noise;
    for (int hit = 0; hit < 4; ++hit) {
        const auto begin = static_cast<std::size_t>((2.0 + 0.25 * hit) * rate);
        const double pan = hit % 2 == 0 ? 0.35 : 0.65;
        double phase = 0.0;
        for (std::size_t i = 0; i < static_cast<std::size_t>(0.24 * rate); ++i) {
            const double t = static_cast<double>(i) / rate;
            const double hz = 50.0 + 130.0 * std::exp(-t / 0.03);
            phase += 2.0 * kPi * hz / rate;
            const double body = std::sin(phase) * std::exp(-t / 0.08);
            const double snap = noise.next() * std::exp(-t / 0.012);
            const double x = 0.55 * body + 0.3 * snap;
            addSample(s, begin + i, x * std::sqrt(1.0 - pan) * 1.2, x * std::sqrt(pan) * 1.2);
        }
    }

    // 3 to 6 s: exponential sweep, 20 Hz to 20 kHz, 10 ms fades at both ends.
    const auto sweepBegin = static_cast<std::size_t>(3.0 * rate);
    const double length = 3.0;
    const double ratio = std::log(20000.0 / 20.0);
    for (std::size_t i = 0; i < static_cast<std::size_t>(length * rate); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double phase = 2.0 * kPi * 20.0 * length / ratio * (std::exp(t / length * ratio) - 1.0);
        const double fade = std::fmin(std::fmin(t / 0.01, (length - t) / 0.01), 1.0);
        const double x = 0.25 * fade * std::sin(phase);
        addSample(s, sweepBegin + i, x, x);
    }
    return s;
}

StereoSignal sineSignal(double hz, double amplitude, double seconds, double sampleRate) {
    const auto frames = static_cast<std::size_t>(seconds * sampleRate);
    StereoSignal s{std::vector<float>(frames), std::vector<float>(frames)};
    // The phase from the index modulo one period's worth of cycles keeps long
    // sines exact; hz × frames / rate need not be whole.
    for (std::size_t i = 0; i < frames; ++i) {
        const double cycles = std::fmod(hz * static_cast<double>(i), sampleRate) / sampleRate;
        const auto x = static_cast<float>(amplitude * std::sin(2.0 * kPi * cycles));
        s.left[i] = x;
        s.right[i] = x;
    }
    return s;
}

} // namespace quorvane::render
