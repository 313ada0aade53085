// The stages of the channel chain, each on its own.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "engine/stages.h"

using namespace quorvane;

namespace {

// Calls the channel's stage functions one at a time with chosen inputs and compares results mostly
// by exact equality, so a change in rounding or in the order of operations can fail a test. Stages
// with memory take it from the caller, which lets a test start from zero and then inspect what was
// left behind. The shaper and sine blend tests build their expected values by calling
// differenceGain on a second zeroed memory, so they rest on the DifferenceGain test, which checks
// that function against plain arithmetic.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(DifferenceGain, WeightsSecondAndFourthDifferencesUpAndThirdDown) {
    double m[4] = {0.0, 0.0, 0.0, 0.0};
    // From a zero memory, in - out = d gives e1..e4 = -d, d, -d, d.
    const double d = 0.5;
    // With d = 0.5 the bracket is 1 + 0.0309 - 0.02991 + 0.0103 = 1.01129, so about 0.505645 is
    // expected. The third difference is -d, hence the minus sign.
    const double expected = 0.5 * (1.0 + d * 0.0618 - d * 0.05982 + d * 0.0206);
    EXPECT_EQ(differenceGain(1.0, 0.5, m), expected);
    // The memory keeps e0 to e3 for the next call, each the older difference minus the newer one.
    EXPECT_EQ(m[0], 0.5);
    EXPECT_EQ(m[1], -0.5);
    EXPECT_EQ(m[2], 0.5);
    EXPECT_EQ(m[3], -0.5);
    // A steady difference settles: after four equal calls every e beyond e0 is zero.
    for (int i = 0; i < 4; ++i) {
        differenceGain(1.0, 0.5, m);
    }
    // With the higher differences at zero the factor is exactly 1, and the out argument comes back
    // unchanged.
    EXPECT_EQ(differenceGain(1.0, 0.5, m), 0.5);
}

TEST(SinePolynomial, IsAnOddSineThatReachesOneAtTheScaledLimit) {
    EXPECT_EQ(sinePolynomial(1.57079633), 1.0);
    // The sweep runs a little past a quarter wave on both sides. Oddness is checked exactly,
    // closeness to std::sin only within 1e-15.
    for (double t = -1.6; t <= 1.6; t += 0.013) {
        EXPECT_EQ(sinePolynomial(-t), -sinePolynomial(t));
        EXPECT_NEAR(sinePolynomial(t), std::sin(t), 1e-15);
    }
    EXPECT_EQ(sinePolynomial(0.0), 0.0);
}

TEST(TinyInput, ReplacedStrictlyBelowTheThresholdFromTheNoiseWord) {
    const std::uint32_t word = 4294967295u;
    // The magnitude is compared, and a value equal to the threshold is kept.
    EXPECT_EQ(replaceTinyInput(1.18e-23, word), 1.18e-23);
    EXPECT_EQ(replaceTinyInput(-1.18e-23, word), -1.18e-23);
    EXPECT_EQ(replaceTinyInput(1.17e-23, word), 4294967295.0 * 1.18e-17);
    // The replacement takes its size from the word alone, here 1 * 1.18e-17, and drops the sign of
    // the input.
    EXPECT_EQ(replaceTinyInput(-0.0, 1u), 1.18e-17);
    // The float nearest 1.18e-23 lies just below the double threshold.
    EXPECT_LT(static_cast<double>(1.18e-23f), 1.18e-23);
    EXPECT_EQ(replaceTinyInput(static_cast<double>(1.18e-23f), 1u), 1.18e-17);
    // NaN is not below anything; the input guard takes non-finite input as silence first.
    EXPECT_TRUE(std::isnan(replaceTinyInput(kNaN, 1u)));
    for (double bad : {kNaN, kInf, -kInf}) {
        EXPECT_EQ(replaceTinyInput(guardInput(bad), 3u), 3.0 * 1.18e-17);
    }
    EXPECT_EQ(guardInput(-2.5), -2.5);
}

TEST(Shaper, SkippedWhileTheLowpassIsTinyOrNaN) {
    // In these cases the sample passes unchanged and the memory must not move either.
    for (double lp : {0.0, 1.18e-37, -1.18e-37, kNaN}) {
        double m[4] = {0.1, 0.2, 0.3, 0.4};
        EXPECT_EQ(lowpassProductShaper(0.7, lp, m), 0.7) << lp;
        EXPECT_EQ(m[0], 0.1);
        EXPECT_EQ(m[3], 0.4);
    }
    double m[4] = {0.0, 0.0, 0.0, 0.0};
    const double x = 0.7, lp = 0.3;
    const double scaled = lp * 0.96;
    const double e = x * scaled;
    // Here scaled = 0.288 and e = 0.2016, so k is about 0.69904. The fused form rounds once; a
    // separate multiply and add could differ in the last bit.
    const double k = fusedMultiplyAdd(e * e * -0.166666666666666, e * e, e) / scaled;
    double expectedMemory[4] = {0.0, 0.0, 0.0, 0.0};
    EXPECT_EQ(lowpassProductShaper(x, lp, m), differenceGain(x, k, expectedMemory));
    EXPECT_EQ(m[0], expectedMemory[0]);
}

TEST(TrackingLowpass, MovesFasterForNegativeInput) {
    double up = 0.0, down = 0.0;
    trackingLowpass(0.5, up, 0.01, 5.0);
    trackingLowpass(-0.5, down, 0.01, 5.0);
    EXPECT_GT(up, 0.0);
    // Inputs of equal size and opposite sign, both from zero, must leave the negative side further
    // from zero.
    EXPECT_GT(-down, up);
    double still = 0.25;
    trackingLowpass(0.0, still, 0.01, 5.0);
    // Zero input leaves only the decay of the old value: 0.99 * 0.25 = 0.2475.
    EXPECT_EQ(still, (1.0 - 1.0 * 0.01) * 0.25 + 0.0);
}

TEST(SineBlend, DriveSelectsUnclampedQOrS) {
    struct Case {
        double driveLow, driveHigh, x, z; // z: the value differenceGain receives as out
    };
    const double q1 = 0.7978845608028657; // Q at |y| = 1
    const Case cases[] = {
        {0.0, 0.0, 3.0, 3.0}, {0.0, 0.0, -0.4, -0.4}, // Drive 0 passes the unclamped value
        {1.0, 0.0, 1.0, q1},  {1.0, 0.0, 2.5, q1},    {1.0, 0.0, -7.0, -q1},  {1.0, 1.0, 1.0, 1.0},
        {1.0, 1.0, 4.0, 1.0}, {1.0, 1.0, -1.0, -1.0}, {0.0, 0.0, kNaN, kNaN},
    };
    for (const Case& c : cases) {
        double m[4] = {0.0, 0.0, 0.0, 0.0};
        double expectedMemory[4] = {0.0, 0.0, 0.0, 0.0};
        const double got = sineBlend(c.x, c.driveLow, c.driveHigh, m);
        // The in argument is the raw x, not the clamped one. For x = 2.5 at Drive 1/0, z is q1,
        // the difference is about 1.702 and the result about 0.829.
        const double expected = differenceGain(c.x, c.z, expectedMemory);
        // NaN never compares equal to itself, so this case needs its own check.
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(got));
        } else {
            EXPECT_EQ(got, expected) << "x " << c.x << " drive " << c.driveLow << "/" << c.driveHigh;
        }
    }
    // A NaN clamps to 1.0: with Drive 1 only differenceGain sees the NaN.
    EXPECT_EQ(std::fmax(std::fmin(kNaN, 1.0), -1.0), 1.0);
}

TEST(SlewLimiter, LimitedSamplesLandExactlyThresholdAwayFromTheLastValue) {
    struct Case {
        double threshold, in, out;
    };
    const Case cases[] = {
        {0.33362176, 0.5, 0.33362176},                                                // Neve
        {0.33362176, -0.5, -0.33362176}, {0.33362176, 0.3, 0.3}, {0.092, 0.1, 0.092}, // Mackie
        {0.092, 0.092, 0.092},
    };
    for (const Case& c : cases) {
        double h[3] = {0.0, 0.0, 0.0};
        EXPECT_EQ(goldenSlewLimiter(c.in, h, c.threshold), c.out) << c.in;
        // The next reference value mixes output and input with weights that add up to 1. For input
        // 0.5 at threshold 0.33362176 it is about 0.20619 + 0.19098 = 0.39717.
        EXPECT_EQ(h[0], c.out * 0.6180339887498949 + c.in * 0.381966011250105);
        EXPECT_EQ(h[1], 0.0);
    }
    double h[3] = {0.2, 0.1, 0.05};
    goldenSlewLimiter(0.0, h, 1.0);
    // Older entries move up one place: the former h[0] and h[1] are now h[1] and h[2].
    EXPECT_EQ(h[1], 0.2);
    EXPECT_EQ(h[2], 0.1);
    // A NaN slew changes nothing: the value passes.
    double hn[3] = {0.0, 0.0, 0.0};
    EXPECT_TRUE(std::isnan(goldenSlewLimiter(kNaN, hn, 0.1)));
}

TEST(OutputGain, AttenuatesOnlyBelowUnity) {
    EXPECT_EQ(applyOutputGain(0.8, 0.5), 0.4);
    EXPECT_EQ(applyOutputGain(0.8, 1.0), 0.8);
    EXPECT_EQ(applyOutputGain(0.8, 1.5), 0.8);
    EXPECT_EQ(applyOutputGain(-0.8, 0.0), 0.0);
    // The equality above also accepts -0.0; the sign bit shows that the sample was really
    // multiplied by the zero gain.
    EXPECT_TRUE(std::signbit(applyOutputGain(-0.8, 0.0)));
}

} // namespace
