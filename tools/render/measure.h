#pragma once
// Level and spectrum measurements on rendered samples.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvane::render {

// Peak and RMS over every sample added (both channels of a stereo file).
class Levels {
public:
    void add(double sample) {
        const double magnitude = sample < 0.0 ? -sample : sample;
        if (magnitude > peak_) {
            peak_ = magnitude;
        }
        sumOfSquares_ += sample * sample;
        ++count_;
    }
    double peak() const { return peak_; }
    double rms() const;
    double peakDb() const;
    double rmsDb() const;

private:
    double peak_ = 0.0;
    double sumOfSquares_ = 0.0;
    std::uint64_t count_ = 0;
};

// 20·log10(amplitude), with a floor instead of minus infinity for silence.
double toDb(double amplitude);
inline constexpr double kSilenceDb = -300.0;

// Magnitude of the DFT bin at frequency hz over samples [first, first + count),
// scaled so that a sine of amplitude A whose period divides count reads A.
// The caller picks count as a whole number of periods, so no window is needed.
double toneAmplitude(const std::vector<float>& samples, std::size_t first, std::size_t count, double hz,
                     double sampleRate);

} // namespace quorvane::render
