#include "tools/render/measure.h"

#include <cmath>

namespace quorvane::render {

double Levels::rms() const {
    return count_ == 0 ? 0.0 : std::sqrt(sumOfSquares_ / static_cast<double>(count_));
}

double Levels::peakDb() const { return toDb(peak_); }

double Levels::rmsDb() const { return toDb(rms()); }

double toDb(double amplitude) {
    if (!(amplitude > 0.0)) {
        return kSilenceDb;
    }
    const double db = 20.0 * std::log10(amplitude);
    return db < kSilenceDb ? kSilenceDb : db;
}

double toneAmplitude(const std::vector<float>& samples, std::size_t first, std::size_t count, double hz,
                     double sampleRate) {
    // The phase is taken from the sample index modulo the tone's period in
    // cycles per block, so it stays exact however long the block is.
    const double cyclesPerBlock = hz * static_cast<double>(count) / sampleRate;
    const double pi = 3.14159265358979323846;
    double re = 0.0;
    double im = 0.0;
    for (std::size_t n = 0; n < count; ++n) {
        const double turns = std::fmod(cyclesPerBlock * static_cast<double>(n), static_cast<double>(count)) /
                             static_cast<double>(count);
        const double phase = 2.0 * pi * turns;
        const double x = static_cast<double>(samples[first + n]);
        re += x * std::cos(phase);
        im -= x * std::sin(phase);
    }
    return 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(count);
}

} // namespace quorvane::render
