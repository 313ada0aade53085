// The noise words and the output dither.

#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "engine/noise.h"

using namespace quorvane;

namespace {

TEST(Noise, XorshiftKnownValues) {
    EXPECT_EQ(advanceNoise(1u), 270369u);
    EXPECT_EQ(advanceNoise(270369u), 67634689u);
    EXPECT_EQ(advanceNoise(4294967255u), 10937717u);
    // Non-zero words stay non-zero.
    std::uint32_t w = 4294934529u;
    for (int i = 0; i < 100000; ++i) {
        w = advanceNoise(w);
        ASSERT_NE(w, 0u);
    }
}

TEST(Noise, ClosenessBoundaries) {
    const std::uint32_t base = 0x12345678u;
    EXPECT_TRUE(noiseWordsClose(base, base));
    EXPECT_TRUE(noiseWordsClose(base, base + 1073741823u));
    EXPECT_TRUE(noiseWordsClose(base + 1073741823u, base));
    EXPECT_FALSE(noiseWordsClose(base, base + 1073741824u));
    EXPECT_FALSE(noiseWordsClose(base + 1073741824u, base));
    EXPECT_FALSE(noiseWordsClose(0u, 0x80000000u));
    // Round the circle: 0xFFFFFFFF and 5 are 6 apart.
    EXPECT_TRUE(noiseWordsClose(0xFFFFFFFFu, 5u));
}

TEST(Noise, PairStirsTheRightWordOnlyWhenClose) {
    // Golden words, recorded from the engine (the same on all three builds),
    // after each step from (4294967000, 4294950000). Steps 1, 2 and 6 to 8
    // stir the right word once more, because the new words are close; steps
    // 3 to 5 do not. Over the 10000 steps 4983 stir: about half, as for
    // unrelated words.
    struct Step {
        int step;
        std::uint32_t left, right;
    };
    const Step steps[] = {
        {1, 79374218u, 3717527199u}, {2, 1761649231u, 662525063u},  {3, 3563512203u, 810794065u},
        {4, 44511648u, 3169732637u}, {5, 1996177097u, 3361181579u}, {6, 895540568u, 3489758017u},
        {7, 4155674013u, 99504662u}, {8, 1714335037u, 46462117u},   {10000, 3106386302u, 4155188095u},
    };
    std::uint32_t left = 4294967000u, right = 4294950000u;
    int done = 0;
    for (const Step& s : steps) {
        while (done < s.step) {
            advanceNoisePair(left, right);
            ++done;
        }
        EXPECT_EQ(left, s.left) << "after step " << s.step;
        EXPECT_EQ(right, s.right) << "after step " << s.step;
    }

    // Equal words are always close: the right one takes two steps.
    std::uint32_t a = 99u, b = 99u;
    advanceNoisePair(a, b);
    EXPECT_EQ(a, 25193669u);
    EXPECT_EQ(b, 2399245289u);
}

TEST(Dither, ExponentIsFrexpsForEveryFloatValue) {
    const float values[] = {0.5f, 1.0f, 0.75f, -3.0f, 1e-45f, 1.17549435e-38f, 3.4e38f, -1e-20f, 65536.0f};
    for (float v : values) {
        int expected = 0;
        std::frexp(static_cast<double>(v), &expected);
        EXPECT_EQ(ditherExponent(static_cast<double>(v)), expected) << v;
    }
    EXPECT_EQ(ditherExponent(0.0), 0);
    EXPECT_EQ(ditherExponent(-0.0), 0);
    EXPECT_EQ(ditherExponent(std::numeric_limits<double>::infinity()), -1);
    EXPECT_EQ(ditherExponent(std::numeric_limits<double>::quiet_NaN()), -1);
    for (int n : {-86, -1, 0, 1, 62, 191}) {
        EXPECT_EQ(exactPowerOfTwo(n), std::ldexp(1.0, n));
    }
}

TEST(Dither, NoiseIsBelowAFloatStepAndOnlyDecidesNearMidpoints) {
    constexpr double kLargestNoiseAtExponentZero = 3.518720767664765e-16;
    for (std::uint32_t word : {1u, 2147483647u, 2147483648u, 4294967295u}) {
        EXPECT_EQ(ditherToFloat(0.5, word), 0.5f);
        EXPECT_EQ(ditherToFloat(-0.75, word), -0.75f);
        // An exact zero is written as the noise alone.
        EXPECT_LE(std::fabs(static_cast<double>(ditherToFloat(0.0, word))), kLargestNoiseAtExponentZero);
    }
    // 1e-46 rounds to float zero, so it gets exponent 0's noise.
    EXPECT_EQ(ditherToFloat(1e-46, 4294967295u),
              static_cast<float>(1e-46 + 2147483648.0 * 3.553e-44 * 0x1p62));

    // Exactly halfway between 1.0 and the next float: the word's side decides.
    const double midpoint = 1.0 + 0x1p-24;
    EXPECT_EQ(ditherToFloat(midpoint, 2147483647u), 1.0f); // zero noise: ties to even
    EXPECT_EQ(ditherToFloat(midpoint, 4294967295u), 1.0f + 0x1p-23f);
    EXPECT_EQ(ditherToFloat(midpoint, 1u), 1.0f);
    // Words near the centre give noise too small to move a double near 1.0.
    EXPECT_EQ(ditherToFloat(midpoint, 2147483648u), 1.0f);
    // The same just below the midpoint, farther than the noise reaches.
    EXPECT_EQ(ditherToFloat(midpoint - 1e-15, 4294967295u), 1.0f);
}

} // namespace
