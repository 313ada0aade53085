#pragma once
// Integrated loudness of a whole file, as ITU-R BS.1770 defines it: each
// channel K-weighted (a high shelf near 1.7 kHz, a high-pass near 38 Hz),
// mean squares over 400 ms blocks overlapping by 75 %, an absolute gate at
// -70 LUFS and a relative one 10 LU below the level of the blocks it passes.
// Used by --match, which compares the output with the input, so what
// counts is that both go through the same measure.

#include <cstddef>
#include <vector>

namespace quorvane::render {

class LoudnessMeter {
public:
    LoudnessMeter(double sampleRate, int channels);

    // One frame: a sample per channel.
    void add(const double* frame);
    // LUFS; minus infinity for silence (or nothing added).
    double integrated() const;

private:
    struct Biquad {
        double b0, b1, b2, a1, a2;
        double z1 = 0.0, z2 = 0.0;
        double run(double x) {
            const double y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };

    int channels_;
    std::size_t segmentFrames_; // 100 ms
    std::vector<Biquad> shelf_, highpass_;
    std::vector<double> segments_; // summed channel energy of each whole 100 ms
    double current_ = 0.0;
    std::size_t currentFrames_ = 0;
};

} // namespace quorvane::render
