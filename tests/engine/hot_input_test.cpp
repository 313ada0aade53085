// Hot inputs, as a floating-point host's bus above full scale gives them: up
// to where the channel is stable the output is the one recorded before the
// channel was bounded; above it the output stays within a stated bound,
// never diverges and is the same as for the input clipped at the ceiling.
// Every voicing and Drive, both precisions, the reference and every fast
// path the CPU runs. And parameter values no host should send: the output
// stays finite and within the runaway bound.

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/fast/dispatch.h"
#include "engine/fast/fast.h"
#include "engine/fp_environment.h"
#include "engine/reference.h"
#include "engine/setup.h"
#include "engine/stages.h"
#include "tests/support/digest.h"
#include "tools/signals/signals.h"

using namespace quorvane;
using qvsignals::Stereo;

namespace {

constexpr float kRate = 48000.0f;
constexpr float kConsoles[kConsoleCount] = {0.0f, 0.25f, 0.5f, 0.7f, 1.0f};
constexpr float kDrives[] = {0.0f, 0.25f, 0.5f, 1.0f}; // 0, 50, 100 and 200 %

// The stable edge of each voicing (row) and Drive (column), measured at 48 kHz
// by bench/stability_edges in 0.25 dB steps: the peak of the hottest sine
// from 20 Hz to 20 kHz whose output peak stays within twice its own
// (the lowest frequencies go first at Drive 0 and 50 %, 15-20 kHz at 100
// and 200 %); loud music keeps within it to a higher level. Given as the
// level just below it (at most +10 dBFS, the input ceiling).
constexpr double kStableEdge[kConsoleCount][4] = {
    {1.8302, 1.9952, 3.1622, 3.1622}, // Neve: +5.25, +6.00, +10.25, +10.25 dBFS
    {1.9952, 2.1752, 3.1622, 3.1622}, // API: +6.00, +6.75, +10.25, +10.25
    {1.8836, 2.0535, 3.1622, 3.1622}, // SSL: +5.50, +6.25, +10.25, +10.00
    {1.6788, 1.8302, 3.1622, 3.1622}, // Teac: +4.50, +5.25, +10.25, +10.25
    {1.6311, 1.7782, 3.1622, 3.1622}, // Mackie: +4.25, +5.00, +10.25, +10.25
};
constexpr double kSineFrequencies[] = {20,   50,   100,  200,   500,   1000, 2000,
                                       3000, 5000, 7000, 10000, 15000, 20000};

// The digest of UpToTheStableEdgeTheOutputIsTheRecordedOne's outputs, made
// by that test on the kernel before the channel was bounded (the engine of
// commit 6585d1d, native build; the same on win64 and win32).
constexpr std::uint64_t kRecordedBelowTheEdge = 0xD0B796CA7F02D5F0ull;

enum class Kernel { Reference, Fast };

struct KernelRun {
    Kernel kernel;
    std::string name;
};

// The reference kernel, then every fast path this CPU runs (each forced in
// turn; the chosen one is restored afterwards).
template <class Body>
void onEveryKernel(Body body) {
    {
        SCOPED_TRACE("reference");
        body(Kernel::Reference);
    }
    const KernelPath chosen = activeKernelPath();
    for (KernelPath path : kFastPaths) {
        if (setKernelPathForTesting(path)) {
            SCOPED_TRACE(kernelPathName(path));
            body(Kernel::Fast);
        }
    }
    setKernelPathForTesting(chosen);
}

// A new instance's output for in, in one block call of the given precision.
template <typename Sample>
Stereo<Sample> processed(Kernel kernel, const ParameterValues& values, const Stereo<double>& in) {
    Stereo<Sample> input(in.frames()), out(in.frames());
    for (std::size_t i = 0; i < in.frames(); ++i) {
        input.left[i] = static_cast<Sample>(in.left[i]);
        input.right[i] = static_cast<Sample>(in.right[i]);
    }
    EngineState state(4294967295u, 4294934529u);
    const EngineArithmetic arithmetic;
    const auto count = static_cast<std::int32_t>(in.frames());
    if (kernel == Kernel::Reference) {
        referenceBlock(state, values, kRate, input.pointers(), out.pointers(), count);
    } else {
        fastBlock(state, values, kRate, input.pointers(), out.pointers(), count);
    }
    return out;
}

Stereo<double> scaledTo(Stereo<double> s, double peak) {
    const double gain = peak / qvsignals::peakOf(s);
    for (std::size_t i = 0; i < s.frames(); ++i) {
        s.left[i] *= gain;
        s.right[i] *= gain;
    }
    return s;
}

Stereo<double> loudMusic(std::size_t frames, double peak) {
    Stereo<double> music(frames);
    qvsignals::fillMusic(music, 1.0, 42u);
    return scaledTo(music, peak);
}

template <typename Sample>
void addSamples(quorvane::test::Digest& digest, const Stereo<Sample>& s) {
    for (std::size_t i = 0; i < s.frames(); ++i) {
        digest.add(s.left[i]);
        digest.add(s.right[i]);
    }
}

template <typename Sample>
void digestBelowTheEdge(Kernel kernel, quorvane::test::Digest& digest) {
    for (int c = 0; c < kConsoleCount; ++c) {
        for (int d = 0; d < 4; ++d) {
            const ParameterValues values{kConsoles[c], kDrives[d], 1.0f};
            const double edge = kStableEdge[c][d];
            std::vector<Stereo<double>> signals;
            for (double f : kSineFrequencies) {
                signals.push_back(qvsignals::sine(12000, f, kRate, edge));
            }
            signals.push_back(loudMusic(12000, edge));
            for (const Stereo<double>& in : signals) {
                const Stereo<Sample> out = processed<Sample>(kernel, values, in);
                addSamples(digest, out);
                // The edge as measured: within twice the input's peak.
                EXPECT_LE(qvsignals::peakOf(out), 2.0 * qvsignals::peakOf(in))
                    << "console " << c << " drive " << kDrives[d];
            }
        }
    }
}

TEST(HotInput, UpToTheStableEdgeTheOutputIsTheRecordedOne) {
    onEveryKernel([](Kernel kernel) {
        quorvane::test::Digest digest;
        digestBelowTheEdge<float>(kernel, digest);
        digestBelowTheEdge<double>(kernel, digest);
        EXPECT_EQ(digest.value(), kRecordedBelowTheEdge) << std::hex << "got 0x" << digest.value();
    });
}

// Hot signals: a sine, loud music, a bus held at the peak that then varies
// (the worst found in a search: the shaper's curve is steepest there), and
// the peak with alternating sign.
std::vector<Stereo<double>> hotSignals(std::size_t frames, double peak) {
    std::vector<Stereo<double>> signals;
    for (double f : {20.0, 100.0, 1000.0, 5000.0, 15000.0}) {
        signals.push_back(qvsignals::sine(frames, f, kRate, peak));
    }
    signals.push_back(loudMusic(frames, peak));
    Stereo<double> held = qvsignals::noise(frames, peak, 9u);
    Stereo<double> alternating(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        if (i % 1600 < 800) {
            held.left[i] = peak;
            held.right[i] = -peak;
        }
        alternating.left[i] = i % 2 == 0 ? peak : -peak;
        alternating.right[i] = i % 3 == 0 ? -peak : peak;
    }
    signals.push_back(held);
    signals.push_back(alternating);
    return signals;
}

// From just above the ceiling (+10 dBFS) to just below the runaway bound
// (+36 dBFS), and beyond it (a fault: the channel restarts).
constexpr double kHotPeaks[] = {3.5, 4.0, 8.0, 16.0, 63.0, 1.0e3, 3.0e38};

// The stated bound of the channel's output: the limiter's input bound, and a
// limited sample's reach beyond it (2.618 thresholds of SSL, the largest).
constexpr double kChannelOutputBound = kLimiterInputBound + 2.618034 * 0.84934656; // +30.7 dBFS

template <typename Sample>
void expectBounded(Kernel kernel, double& loudest) {
    const float drives[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    for (double peak : kHotPeaks) {
        const std::vector<Stereo<double>> signals = hotSignals(3000, peak);
        for (float console : kConsoles) {
            for (float drive : drives) {
                for (std::size_t k = 0; k < signals.size(); ++k) {
                    const Stereo<Sample> out = processed<Sample>(kernel, {console, drive, 1.0f}, signals[k]);
                    for (std::size_t i = 0; i < out.frames(); ++i) {
                        for (const double v :
                             {static_cast<double>(out.left[i]), static_cast<double>(out.right[i])}) {
                            loudest = std::fmax(loudest, std::fabs(v));
                            ASSERT_TRUE(std::fabs(v) <= kChannelOutputBound)
                                << v << " at " << i << ", peak " << peak << " signal " << k << " console "
                                << console << " drive " << drive;
                        }
                    }
                }
            }
        }
    }
}

TEST(HotInput, TheOutputStaysWithinTheBoundAtAnyLevel) {
    onEveryKernel([](Kernel kernel) {
        double loudest = 0.0;
        expectBounded<float>(kernel, loudest);
        expectBounded<double>(kernel, loudest);
        // The limiter's input bound is what holds some of these.
        EXPECT_GT(loudest, 0.9 * kLimiterInputBound);
        ::testing::Test::RecordProperty("loudest", std::to_string(loudest));
    });
}

// Up to the runaway bound, a hot input gives exactly what the same signal
// clipped at the ceiling gives (64-bit: the ceiling is not a float).
TEST(HotInput, AboveTheCeilingTheOutputIsThatOfTheClippedSignal) {
    onEveryKernel([](Kernel kernel) {
        for (double peak : {3.2, 5.0, 12.0, 63.0}) {
            for (const Stereo<double>& hot : hotSignals(2000, peak)) {
                Stereo<double> clipped = hot;
                for (std::size_t i = 0; i < hot.frames(); ++i) {
                    clipped.left[i] = std::fmax(-kInputCeiling, std::fmin(kInputCeiling, hot.left[i]));
                    clipped.right[i] = std::fmax(-kInputCeiling, std::fmin(kInputCeiling, hot.right[i]));
                }
                for (float drive : kDrives) {
                    const ParameterValues values{0.5f, drive, 1.0f};
                    const Stereo<double> a = processed<double>(kernel, values, hot);
                    const Stereo<double> b = processed<double>(kernel, values, clipped);
                    ASSERT_TRUE(a.left == b.left && a.right == b.right)
                        << "peak " << peak << " drive " << drive;
                }
            }
        }
    });
}

// Every parameter at each value no host should send, the other two at usual
// values (and at the values that make the most of an absurd one), over
// music, a hot sine and silence: every written sample finite and within the
// runaway bound. Output far outside 0..1 reaches the bound itself.
template <typename Sample>
void expectFiniteAndBounded(Kernel kernel, double& loudest) {
    constexpr float kFloatMax = std::numeric_limits<float>::max();
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    const float absurd[] = {1e30f,     -1e30f,     -1.0f,
                            2.0f,      kFloatMax,  -kFloatMax,
                            kInfinity, -kInfinity, std::numeric_limits<float>::quiet_NaN()};
    const ParameterValues usual[] = {{0.3f, 0.6f, 0.7f}, {1.0f, 0.0f, 0.5f}, {0.5f, 1.0f, 0.9f}};
    Stereo<double> music(2000);
    qvsignals::fillMusic(music, 0.9, 5u);
    const Stereo<double> signals[] = {music, qvsignals::sine(2000, 1000.0, kRate, 4.0), Stereo<double>(2000)};
    for (int parameter = 0; parameter < 3; ++parameter) {
        for (float value : absurd) {
            for (ParameterValues values : usual) {
                (parameter == 0   ? values.consoleType
                 : parameter == 1 ? values.drive
                                  : values.outputLevel) = value;
                for (std::size_t k = 0; k < 3; ++k) {
                    const Stereo<Sample> out = processed<Sample>(kernel, values, signals[k]);
                    for (std::size_t i = 0; i < out.frames(); ++i) {
                        for (const double v :
                             {static_cast<double>(out.left[i]), static_cast<double>(out.right[i])}) {
                            if (parameter == 2) {
                                loudest = std::fmax(loudest, std::fabs(v));
                            }
                            ASSERT_TRUE(std::fabs(v) <= kRunawayLimit)
                                << v << " at " << i << ", parameter " << parameter << " = " << value
                                << " signal " << k;
                        }
                    }
                }
            }
        }
    }
}

TEST(AbsurdParameterValues, GiveFiniteOutputWithinTheRunawayBound) {
    onEveryKernel([](Kernel kernel) {
        double loudest = 0.0;
        expectFiniteAndBounded<float>(kernel, loudest);
        expectFiniteAndBounded<double>(kernel, loudest);
        EXPECT_EQ(loudest, kRunawayLimit);
    });
}

} // namespace
