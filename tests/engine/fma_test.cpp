#include "engine/fma.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace quorvane {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::uint64_t kSignBit = 0x8000000000000000u;

std::uint64_t bitsOf(double x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

double fromBits(std::uint64_t bits) {
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// Bit for bit, except that any NaN matches any NaN.
::testing::AssertionResult sameDouble(double actual, double expected) {
    if (std::isnan(expected) ? std::isnan(actual) : bitsOf(actual) == bitsOf(expected)) {
        return ::testing::AssertionSuccess();
    }
    char text[96];
    std::snprintf(text, sizeof text, "got %a, expected %a", actual, expected);
    return ::testing::AssertionFailure() << text;
}

std::string describe(double a, double b, double c) {
    char text[128];
    std::snprintf(text, sizeof text, "fma(%a, %a, %a)", a, b, c);
    return text;
}

// Expected results worked out in exact rational arithmetic and rounded by hand
// (nearest, ties to even). "unfused differs" marks cases where a × b + c with
// two roundings gives another answer.
struct HardCase {
    const char* what;
    double a, b, c, expected;
};

const HardCase kHardCases[] = {
    // Low bits of the product that a rounded product loses.
    {"product's low bits survive (unfused differs)", 0x1.0000000000001p+0, 0x1.0000000000001p+0,
     -0x1.0000000000002p+0, 0x1p-104},
    {"rounding error of a square (unfused differs)", 0x1.fffffffffffffp+0, 0x1.fffffffffffffp+0,
     -0x1.ffffffffffffep+1, 0x1p-104},
    {"rounding error of a product, negative (unfused differs)", 0x1.5555555555555p-1, -0x1.8p+1, 0x1p+1,
     0x1p-53},
    {"massive cancellation (unfused differs)", 0x1.0000000000001p+0, 0x1.fffffffffffffp-1, -0x1p+0,
     0x1.ffffffffffffep-54},
    {"product close to -c near the top (unfused differs)", 0x1.6a09e667f3bcdp+511, 0x1.6a09e667f3bcdp+511,
     -0x1p+1023, 0x1.3b3efbf5e2229p+970},
    // Exact halfway sums.
    {"tie rounds down to even", 0x1p-27, 0x1p-26, 0x1p+0, 0x1p+0},
    {"tie rounds up to even", 0x1p-27, 0x1p-26, 0x1.0000000000001p+0, 0x1.0000000000002p+0},
    {"tie rounds up to even, negative", -0x1p-27, 0x1p-26, -0x1.0000000000001p+0, -0x1.0000000000002p+0},
    // 0.75 × 0x1.5555555555556p+0 = 1 + 2^-53, itself a tie.
    {"product a tie down, sum a tie up (unfused differs)", 0x1.8p-1, 0x1.5555555555556p+0, 0x1p-52,
     0x1.0000000000002p+0},
    // 0.625 × 0x1.999999999999cp+0 = 1 + 3 × 2^-53, a tie upwards.
    {"product a tie up, sum a tie down (unfused differs)", 0x1.4p-1, 0x1.999999999999cp+0, -0x1p-52, 0x1p+0},
    {"just above a tie, by a tiny addend (unfused differs)", 0x1.8p-1, 0x1.5555555555556p+0, 0x1p-1074,
     0x1.0000000000001p+0},
    {"just below a tie, by a tiny addend", 0x1.8p-1, 0x1.5555555555556p+0, -0x1p-1074, 0x1p+0},
    {"tiny product just above a tie", 0x1.0000000000001p-27, 0x1p-26, 0x1p+0, 0x1.0000000000001p+0},
    {"tiny product just below a tie", 0x1.fffffffffffffp-28, 0x1p-26, 0x1.0000000000001p+0,
     0x1.0000000000001p+0},
    // Zeros and their signs.
    {"exact cancellation gives +0", 0x1.8p+0, 0x1p+1, -0x1.8p+1, 0.0},
    {"exact cancellation of a negative product gives +0", -0x1.8p+0, 0x1p+1, 0x1.8p+1, 0.0},
    {"1 × 1 - 1", 1.0, 1.0, -1.0, 0.0},
    {"+0 × -1 + +0", 0.0, -1.0, 0.0, 0.0},
    {"-0 × 1 + -0", -0.0, 1.0, -0.0, -0.0},
    {"-0 × -0 + -0", -0.0, -0.0, -0.0, 0.0},
    {"product underflows to -0, c = +0 (unfused differs)", 0x1p-600, -0x1p-600, 0.0, -0.0},
    {"product underflows to +0, c = -0", 0x1p-600, 0x1p-600, -0.0, 0.0},
    {"product underflows next to the smallest subnormal", 0x1p-600, -0x1p-600, 0x1p-1074, 0x1p-1074},
    {"minus half the smallest subnormal gives -0 (unfused differs)", -0x1p-538, 0x1p-537, 0.0, -0.0},
    // Subnormal inputs and results.
    {"subnormal result, exact", 0x1p-1022, 0x1p-1, 0.0, 0x1p-1023},
    {"subnormal tie to even, down", 0x1.0000000000001p-1022, 0x1p-1, 0.0, 0x1p-1023},
    {"subnormal tie to even, up", 0x1.0000000000003p-1022, 0x1p-1, 0.0, 0x0.8000000000002p-1022},
    {"half the smallest subnormal, ties to 0", 0x1p-538, 0x1p-537, -0.0, 0.0},
    {"just above half the smallest subnormal", 0x1.0000000000001p-538, 0x1p-537, 0.0, 0x1p-1074},
    {"tie between largest subnormal and smallest normal", 0x1.fffffffffffffp-1, 0x1p-1022, 0.0, 0x1p-1022},
    {"just below that tie", 0x1.fffffffffffffp-1, 0x1.0000000000001p-1022, -0x1p-1074,
     0x0.fffffffffffffp-1022},
    {"subnormal tie to even across the normal boundary (unfused differs)", 0x1.fffffffffffffp-1, 0x1p-1022,
     -0x1p-1074, 0x0.ffffffffffffep-1022},
    {"normal minus normal gives a subnormal", 0x1.0000000000001p-511, 0x1p-511, -0x1p-1022, 0x1p-1074},
    {"product error is the smallest subnormal (unfused differs)", 0x1.0000000000001p-470,
     0x1.0000000000001p-500, -0x1.0000000000002p-970, 0x1p-1074},
    {"product error is a subnormal tie (unfused differs)", 0x1.0000000000001p-470, 0x1.0000000000003p-501,
     -0x1.0000000000004p-971, 0x1p-1073},
    {"subnormal factor and addend", 0x0.0000000000001p-1022, 0x1p+52, 0x0.0000000000003p-1022,
     0x1.0000000000003p-1022},
    {"subnormal × subnormal + normal", 0x0.8p-1022, 0x0.8p-1022, 0x1p-1022, 0x1p-1022},
    {"largest subnormal factor, product rounds to normal", 0x0.fffffffffffffp-1022, 0x1.0000000000001p+0, 0.0,
     0x1p-1022},
    // Overflow.
    {"overflow", 0x1p+1023, 0x1p+1, 0.0, kInf},
    {"negative overflow", -0x1.fffffffffffffp+1023, 0x1.0000000000001p+0, 0.0, -kInf},
    {"product overflows, the sum does not (unfused differs)", 0x1p+1023, 0x1p+1, -0x1p+1023, 0x1p+1023},
    {"largest finite + half an ulp: the tie goes to infinity", 0x1.fffffffffffffp+1023, 1.0, 0x1p+970, kInf},
    {"largest finite + just under half an ulp", 0x1.fffffffffffffp+1023, 1.0, 0x1.fffffffffffffp+969,
     0x1.fffffffffffffp+1023},
    // Infinities and NaNs.
    {"inf × 0", kInf, 0.0, 1.0, kNaN},
    {"0 × -inf + NaN", 0.0, -kInf, kNaN, kNaN},
    {"inf × 1 - inf", kInf, 1.0, -kInf, kNaN},
    {"inf × 2 + inf", kInf, 2.0, kInf, kInf},
    {"-inf × 2 + 1", -kInf, 2.0, 1.0, -kInf},
    {"finite product past the range + inf", 0x1.fffffffffffffp+1023, 0x1.fffffffffffffp+1023, kInf, kInf},
    {"finite product past the range - inf (unfused differs)", 0x1.fffffffffffffp+1023,
     0x1.fffffffffffffp+1023, -kInf, -kInf},
    {"NaN addend", 1.0, 1.0, kNaN, kNaN},
    {"NaN factor", kNaN, 0.0, kInf, kNaN},
    // Operands far apart: only a sticky bit of the smaller one is left.
    {"smallest subnormal added to 1", 1.0, 1.0, 0x1p-1074, 1.0},
    {"smallest subnormal taken from 1", 1.0, 1.0, -0x1p-1074, 1.0},
    {"smallest subnormal taken from 1 + ulp", 0x1.0000000000001p+0, 1.0, -0x1p-1074, 0x1.0000000000001p+0},
    {"tiny product next to 1", -0x1p-600, 0x1p-600, 1.0, 1.0},
    {"just above a tie, by an addend 2^-126 below (unfused differs)", 0x1.8p-1, 0x1.5555555555556p+0,
     0x1p-126, 0x1.0000000000001p+0},
    {"just below a tie, by an addend 2^-126 below", 0x1.8p-1, 0x1.5555555555556p+0, -0x1p-126, 0x1p+0},
    {"just above a tie, by an addend 2^-80 below (unfused differs)", 0x1.8p-1, 0x1.5555555555556p+0,
     0x1.fffffffffffffp-81, 0x1.0000000000001p+0},
    {"product far below the addend", 0x1p+1000, 1.0, 0x1p-1000, 0x1p+1000},
    {"addend far below a huge product", 0x1p+1000, 0x1p+23, -0x1p-1074, 0x1p+1023},
};

// Each case, and the same with the factors swapped and, unless it cancels to
// zero, with every sign flipped (which must flip the result's sign).
void expectHardCases(double (*fma)(double, double, double)) {
    for (const HardCase& t : kHardCases) {
        EXPECT_TRUE(sameDouble(fma(t.a, t.b, t.c), t.expected)) << t.what << ": " << describe(t.a, t.b, t.c);
        EXPECT_TRUE(sameDouble(fma(t.b, t.a, t.c), t.expected)) << t.what << " (swapped)";
        if (t.expected != 0.0) {
            EXPECT_TRUE(sameDouble(fma(-t.a, t.b, -t.c), -t.expected)) << t.what << " (mirrored)";
        }
    }
}

TEST(FusedMultiplyAdd, SoftwareRoundsHardCasesOnce) { expectHardCases(&softwareFma); }

TEST(FusedMultiplyAdd, DispatchedRoutineRoundsHardCasesOnce) {
    RecordProperty("hardware_fma", hardwareFmaAvailable() ? "yes" : "no");
    expectHardCases(&fusedMultiplyAdd);
}

// Operand triples drawn to hit where a fused multiply-add is hard to get right.
class HardOperands {
public:
    struct Triple {
        double a, b, c;
    };

    explicit HardOperands(std::uint64_t seed) : rng_(seed) {}

    Triple next() {
        switch (below(9)) {
        case 0: // any bit pattern at all: NaNs, infinities, subnormals, zeros now and then
            return {fromBits(rng_()), fromBits(rng_()), fromBits(rng_())};
        case 1: // ordinary magnitudes, c within reach of the product
            return {number(-60, 60), number(-60, 60), number(-130, 130)};
        case 2: { // c near -a × b: cancellation, the product's rounding error
            const double a = number(-300, 300), b = number(-300, 300);
            return {a, b, nearNegatedProduct(a, b)};
        }
        case 3: { // few significant bits: exact products and exact halfway sums
            const double a = shortNumber(-20, 20), b = shortNumber(-20, 20);
            const double p = a * b;
            // From well below the product's last bit (the sticky bit decides a tie) to above it.
            const int gap = static_cast<int>(below(200)) - 145;
            return {a, b, std::ldexp(shortNumber(0, 0), std::ilogb(p) + gap)};
        }
        case 4: { // results around the subnormal range
            const int e = static_cast<int>(below(140)) - 1100;
            const double a = number(e / 2 - 5, e / 2 + 5), b = number(e - e / 2 - 5, e - e / 2 + 5);
            return {a, b, below(2) == 0 ? nearNegatedProduct(a, b) : number(-1080, -1010)};
        }
        case 5: { // results around the overflow threshold
            const int e = static_cast<int>(below(20)) + 1012;
            const double a = number(e / 2 - 3, e / 2 + 3), b = number(e - e / 2 - 3, e - e / 2 + 3);
            return {a, b, below(2) == 0 ? nearNegatedProduct(a, b) : number(1015, 1023)};
        }
        case 6: { // c and a × b far apart, either way round
            const double a = number(-400, 400), b = number(-400, 400);
            return {a, b, std::ldexp(number(0, 0), std::ilogb(a * b) + static_cast<int>(below(400)) - 200)};
        }
        case 7: // subnormal factors
            return {subnormal(), number(900, 1023), below(2) == 0 ? number(-1074, -900) : subnormal()};
        default: // infinities, NaNs, zeros and extremes mixed with ordinary values
            return {edgeValue(), edgeValue(), edgeValue()};
        }
    }

private:
    std::uint64_t below(std::uint64_t n) { return rng_() % n; }

    std::uint64_t randomSign() { return (rng_() & 1u) != 0 ? kSignBit : 0u; }

    // Random sign and mantissa, exponent in [lo, hi] (subnormal below -1022).
    double number(int lo, int hi) {
        const int e = lo + static_cast<int>(below(static_cast<std::uint64_t>(hi - lo + 1)));
        const double unit = fromBits(randomSign() | 0x3ff0000000000000u | (rng_() & 0x000fffffffffffffu));
        return std::ldexp(unit, e);
    }

    // Like number() with only the top 1 to 27 bits of the mantissa random.
    double shortNumber(int lo, int hi) {
        const int dropped = 25 + static_cast<int>(below(27));
        const std::uint64_t bits = bitsOf(number(lo, hi));
        return fromBits(bits & ~((std::uint64_t{1} << dropped) - 1));
    }

    double subnormal() { return fromBits(randomSign() | (rng_() >> (12 + below(52)))); }

    // -(a × b) rounded, then moved by a few ulps or with its low bits replaced.
    double nearNegatedProduct(double a, double b) {
        const std::uint64_t negated = bitsOf(a * b) ^ kSignBit;
        if (below(2) == 0) return fromBits(negated + below(9) - 4);
        return fromBits(negated ^ (rng_() & ((std::uint64_t{1} << below(53)) - 1)));
    }

    double edgeValue() {
        switch (below(12)) {
        case 0:
            return 0.0;
        case 1:
            return -0.0;
        case 2:
            return kInf;
        case 3:
            return -kInf;
        case 4:
            return kNaN;
        case 5:
            return 0x1p-1074;
        case 6:
            return -0x1.fffffffffffffp+1023;
        case 7:
            return 0x1p-1022;
        default:
            return number(-1074, 1023);
        }
    }

    std::mt19937_64 rng_;
};

#if defined(__GLIBC__)
// glibc's fma is correctly rounded; on the other builds the runtime's is not.
TEST(FusedMultiplyAdd, SoftwareMatchesGlibcBitForBit) {
    HardOperands operands(20240611);
    int failures = 0;
    for (int i = 0; i < 4000000 && failures < 10; ++i) {
        const HardOperands::Triple t = operands.next();
        const ::testing::AssertionResult same =
            sameDouble(softwareFma(t.a, t.b, t.c), std::fma(t.a, t.b, t.c));
        if (!same) {
            ++failures;
            ADD_FAILURE() << describe(t.a, t.b, t.c) << ": " << same.message();
        }
    }
}
#endif

// Where the CPU's instruction is used, it and the software agree on every build.
TEST(FusedMultiplyAdd, DispatchedRoutineMatchesSoftware) {
    RecordProperty("hardware_fma", hardwareFmaAvailable() ? "yes" : "no");
    HardOperands operands(77031);
    int failures = 0;
    for (int i = 0; i < 300000 && failures < 10; ++i) {
        const HardOperands::Triple t = operands.next();
        const ::testing::AssertionResult same =
            sameDouble(fusedMultiplyAdd(t.a, t.b, t.c), softwareFma(t.a, t.b, t.c));
        if (!same) {
            ++failures;
            ADD_FAILURE() << describe(t.a, t.b, t.c) << ": " << same.message();
        }
    }
}

} // namespace
} // namespace quorvane
