// The host's floating-point control state never reaches the sound: the
// engine's block calls (processBlock, what the plug-in calls) run under
// round to nearest, all exceptions masked, no FTZ, no DAZ, whatever state
// the host calls in with, and hand the host's own state back, flags
// included. Every host state below gives the bits of the default one and
// no trap (an unmasked exception would end this program).

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/fast/dispatch.h"
#include "tests/support/host_fp_states.h"
#include "tools/signals/signals.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

using namespace quorvane;
using qvsignals::Stereo;

namespace {

#if defined(__x86_64__) || defined(__i386__)

using test::kDefaultMxcsr;
using HostState = test::HostFpState;
constexpr const auto& kHostStates = test::kHostFpStates;

// The signals that reach every corner: music at several levels (the
// limiter acts, the polynomials run long), silence and -100 dBFS noise
// (subnormal powers in the polynomials), and inputs that overflow, are
// not finite or are subnormal (the recovery and the guard).
Stereo<double> testSignal() {
    const std::size_t frames = 1500;
    Stereo<double> s = qvsignals::musicInSections(frames, 250, 5u);
    const Stereo<double> quiet = qvsignals::noise(frames, qvsignals::kMinus100Dbfs, 6u);
    for (std::size_t i = 0; i < frames; ++i) {
        const std::size_t section = (i / 125) % 6;
        if (section == 1) {
            s.left[i] = s.right[i] = 0.0;
        } else if (section == 2) {
            s.left[i] = quiet.left[i];
            s.right[i] = quiet.right[i];
        } else if (section == 3 && i % 9 == 0) {
            s.left[i] = std::numeric_limits<double>::quiet_NaN();
            s.right[i] = i % 2 ? std::numeric_limits<double>::infinity() : 1.0e300;
        } else if (section == 4 && i % 5 == 0) {
            s.left[i] = 4.9e-324;
            s.right[i] = -2.0e-310;
        }
    }
    return s;
}

struct Setting {
    float console, drive, output, rate;
};
const Setting kSettings[] = {
    {0.6f, 0.55f, 0.9f, 48000.0f}, {0.0f, 0.0f, 1.0f, 44100.0f},  {1.0f, 1.0f, 0.5f, 96000.0f},
    {0.3f, 0.25f, 1.0f, 44100.0f}, {0.9f, 0.8f, 0.7f, 192000.0f},
};

// The whole signal through processBlock in blocks of 100 (and a last of
// less), each call under the given MXCSR: the outputs, the state after, and
// whether every call handed the MXCSR back as it was given.
struct BlockRun {
    std::vector<unsigned char> outputBytes;
    EngineState state{1u, 1u};
    bool mxcsrHandedBack = true;
};

template <typename Sample>
BlockRun runUnder(unsigned mxcsr, const Setting& p, const Stereo<double>& signal) {
    const std::size_t frames = signal.frames();
    Stereo<Sample> in(frames), out(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        in.left[i] = static_cast<Sample>(signal.left[i]);
        in.right[i] = static_cast<Sample>(signal.right[i]);
    }
    BlockRun run;
    run.state = EngineState(4294967295u, 4294934529u);
    const unsigned testMxcsr = _mm_getcsr();
    for (std::size_t at = 0; at < frames; at += 100) {
        const auto count = static_cast<std::int32_t>(std::min<std::size_t>(100, frames - at));
        const Sample* inputs[2] = {in.left.data() + at, in.right.data() + at};
        Sample* outputs[2] = {out.left.data() + at, out.right.data() + at};
        _mm_setcsr(mxcsr);
        processBlock(run.state, {p.console, p.drive, p.output}, p.rate, inputs, outputs, count);
        const unsigned after = _mm_getcsr();
        _mm_setcsr(testMxcsr);
        run.mxcsrHandedBack = run.mxcsrHandedBack && after == mxcsr;
    }
    run.outputBytes.resize(sizeof(Sample) * frames * 2);
    std::memcpy(run.outputBytes.data(), out.left.data(), sizeof(Sample) * frames);
    std::memcpy(run.outputBytes.data() + sizeof(Sample) * frames, out.right.data(), sizeof(Sample) * frames);
    return run;
}

template <typename Sample>
void expectHostStateIrrelevant(const char* precision) {
    const Stereo<double> signal = testSignal();
    const KernelPath chosen = activeKernelPath();
    for (KernelPath path : kFastPaths) {
        if (!setKernelPathForTesting(path)) {
            continue;
        }
        for (const Setting& p : kSettings) {
            const BlockRun expected = runUnder<Sample>(kDefaultMxcsr, p, signal);
            for (const HostState& host : kHostStates) {
                SCOPED_TRACE(std::string(precision) + ", " + host.name + ", path " + kernelPathName(path) +
                             ", drive " + std::to_string(p.drive));
                const BlockRun got = runUnder<Sample>(host.mxcsr, p, signal);
                EXPECT_TRUE(got.mxcsrHandedBack) << "the host's MXCSR is not what it was";
                EXPECT_TRUE(got.outputBytes == expected.outputBytes)
                    << "the output differs from the one under the default state";
                EXPECT_TRUE(sameBits(got.state, expected.state));
            }
        }
    }
    setKernelPathForTesting(chosen);
}

TEST(HostFloatingPointState, NeverChangesTheOutputNorTrapsAndIsHandedBack) {
    expectHostStateIrrelevant<float>("32-bit");
    expectHostStateIrrelevant<double>("64-bit");
}

#if defined(__i386__)
// 32-bit x86 returns doubles through the x87 stack, whose load of a
// subnormal raises the denormal exception: a host that unmasks x87
// exceptions must not trap either, and gets its control word back.
TEST(HostFloatingPointState, X87ExceptionsUnmaskedByTheHostDoNotTrap) {
    const Stereo<double> signal = testSignal();
    const BlockRun expected = runUnder<double>(kDefaultMxcsr, kSettings[0], signal);
    std::uint16_t saved = 0;
    __asm__ volatile("fnstcw %0" : "=m"(saved));
    const std::uint16_t unmasked = static_cast<std::uint16_t>(saved & ~0x003Fu);
    __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(unmasked));
    const BlockRun got = runUnder<double>(kDefaultMxcsr, kSettings[0], signal);
    std::uint16_t after = 0;
    __asm__ volatile("fnstcw %0" : "=m"(after));
    __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(saved));
    EXPECT_EQ(after, unmasked);
    EXPECT_TRUE(got.outputBytes == expected.outputBytes);
    EXPECT_TRUE(sameBits(got.state, expected.state));
}
#endif

#else

TEST(HostFloatingPointState, NeverChangesTheOutputNorTrapsAndIsHandedBack) {
    GTEST_SKIP() << "the MXCSR cases are for x86";
}

#endif

} // namespace
