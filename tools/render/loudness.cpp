/*
 * Measures the gated loudness of a signal fed in frame by frame. The add method filters each
 * sample and gathers energy into 100 ms segments, so memory grows with the segments and not with
 * the samples. The integrated method joins segments into overlapping blocks and gates them; it
 * changes nothing, so it may be called between additions.
 */
#include "tools/render/loudness.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvane::render {

namespace {

constexpr double kPi = 3.14159265358979323846;
// The K-weighting filters' analogue prototypes, from which the coefficients
// at any sample rate follow (at 48 kHz they give the standard's own table).
constexpr double kShelfHz = 1681.974450955533;
constexpr double kShelfGainDb = 3.999843853973347;
constexpr double kShelfQ = 0.7071752369554196;
constexpr double kHighpassHz = 38.13547087602444;
constexpr double kHighpassQ = 0.5003270373238773;
constexpr double kAbsoluteGate = -70.0;
constexpr double kRelativeGate = -10.0;

double loudnessOf(double meanSquare) { return -0.691 + 10.0 * std::log10(meanSquare); }

} // namespace

// Derives both filters for the given rate by the bilinear transform, then gives each channel its
// own copy, since a Biquad carries its history. A segment is cut to whole frames, 1102 at 11025
// Hz, and is at least one frame so that the count in add can reach it.
LoudnessMeter::LoudnessMeter(double sampleRate, int channels)
    : channels_(channels),
      segmentFrames_(std::max<std::size_t>(1, static_cast<std::size_t>(sampleRate / 10.0))) {
    double k = std::tan(kPi * kShelfHz / sampleRate);
    const double vh = std::pow(10.0, kShelfGainDb / 20.0);
    const double vb = std::pow(vh, 0.4996667741545416);
    double a0 = 1.0 + k / kShelfQ + k * k;
    const Biquad shelf{(vh + vb * k / kShelfQ + k * k) / a0, 2.0 * (k * k - vh) / a0,
                       (vh - vb * k / kShelfQ + k * k) / a0, 2.0 * (k * k - 1.0) / a0,
                       (1.0 - k / kShelfQ + k * k) / a0};
    k = std::tan(kPi * kHighpassHz / sampleRate);
    a0 = 1.0 + k / kHighpassQ + k * k;
    const Biquad highpass{1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / kHighpassQ + k * k) / a0};
    shelf_.assign(static_cast<std::size_t>(channels), shelf);
    highpass_.assign(static_cast<std::size_t>(channels), highpass);
}

void LoudnessMeter::add(const double* frame) {
    for (int c = 0; c < channels_; ++c) {
        const auto i = static_cast<std::size_t>(c);
        const double weighted = highpass_[i].run(shelf_[i].run(frame[c]));
        // Channel energies are added with equal weight, not averaged, so the same signal in two
        // channels reads about 3 dB above one.
        current_ += weighted * weighted;
    }
    if (++currentFrames_ == segmentFrames_) {
        segments_.push_back(current_ / static_cast<double>(segmentFrames_));
        current_ = 0.0;
        currentFrames_ = 0;
    }
}

double LoudnessMeter::integrated() const {
    std::vector<double> blocks;
    // Each block starts one segment after the last, so 10 segments give 7 blocks. Once there is a
    // full block, an unfinished last segment is left out.
    for (std::size_t j = 0; j + 4 <= segments_.size(); ++j) {
        blocks.push_back((segments_[j] + segments_[j + 1] + segments_[j + 2] + segments_[j + 3]) / 4.0);
    }
    // Shorter than one block: the whole as one block.
    if (blocks.empty()) {
        double sum = current_;
        for (double s : segments_) {
            // Segments store means, so each is multiplied back to a sum before the unfinished part
            // joins it.
            sum += s * static_cast<double>(segmentFrames_);
        }
        const std::size_t frames = segments_.size() * segmentFrames_ + currentFrames_;
        if (frames == 0) {
            return -std::numeric_limits<double>::infinity();
        }
        blocks.push_back(sum / static_cast<double>(frames));
    }
    auto gatedMean = [&blocks](double gate) {
        double sum = 0.0;
        std::size_t count = 0;
        for (double z : blocks) {
            // The test for zero comes first to keep silence out of the logarithm. Averages are
            // taken of energies, not of decibels.
            if (z > 0.0 && loudnessOf(z) > gate) {
                sum += z;
                ++count;
            }
        }
        return count == 0 ? 0.0 : sum / static_cast<double>(count);
    };
    const double absolute = gatedMean(kAbsoluteGate);
    if (absolute <= 0.0) {
        return -std::numeric_limits<double>::infinity();
    }
    // With equal numbers of blocks at -20 and -40, the first mean is about -23, the gate falls at
    // -33, and only the -20 blocks remain.
    const double relative = gatedMean(loudnessOf(absolute) + kRelativeGate);
    return relative > 0.0 ? loudnessOf(relative) : -std::numeric_limits<double>::infinity();
}

} // namespace quorvane::render
