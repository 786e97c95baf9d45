// FmaMinGW: the replacement fma against the processor's FMA instruction in every direction.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include <velstrand/interval/FmaMinGW.h>

namespace velstrand {
namespace {

// Holds SoftwareFma and std::fma to the processor's own instruction under four rounding
// directions. A seeded generator builds the operand triples while rounding is to nearest; the main
// test then runs each triple through all three and compares the result bits, and for SoftwareFma
// also the overflow and invalid flags. The second test states its expected values itself, so it
// does not need the instruction. Direction and flags outlive a call, so both tests go back to
// nearest before they end.
double Instruction(double a, double b, double c) {
  __asm__ volatile("vfmadd231sd %[b], %[a], %[c]" : [c] "+x"(c) : [a] "x"(a), [b] "x"(b));
  return c;
}

// Compared as integers, 0.0 and -0.0 differ, which == on doubles would miss.
std::uint64_t Bits(double x) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

// Factors and addends of every kind: ordinary, far apart in scale, an addend that cancels
// the product to a few bits, products near the subnormals and near overflow.
struct Triple {
  double a, b, c;
};

std::vector<Triple> Triples() {
  std::mt19937_64 random(2024);
  std::uniform_real_distribution<double> unit(1.0, 2.0);
  std::uniform_int_distribution<int> scale(-60, 60);
  std::uniform_int_distribution<int> coin(0, 1);
  const auto sign = [&] { return coin(random) != 0 ? -1.0 : 1.0; };
  std::vector<Triple> triples;
  for (int i = 0; i < 4000; ++i) {
    const double a = sign() * std::ldexp(unit(random), scale(random));
    const double b = sign() * std::ldexp(unit(random), scale(random));
    // This is the product rounded to nearest and negated, so a * b + near leaves just the rounding
    // error, which a separate multiply and add would lose.
    const double near = -a * b;
    triples.push_back({a, b, sign() * std::ldexp(unit(random), scale(random) * 2)});
    triples.push_back({a, b, near});
    triples.push_back({a, b, std::nextafter(near, 0.0)});
    triples.push_back({std::ldexp(a, -530), std::ldexp(b, -530), std::ldexp(near, -1060)});
    triples.push_back({std::ldexp(a, -540), std::ldexp(b, -540), sign() * 1e-310});
    // The factors gain 2^1022 together, so the product leaves the double range once |a * b|
    // reaches 4.
    triples.push_back({std::ldexp(a, 511), std::ldexp(b, 511), std::ldexp(near, 1000)});
    triples.push_back({std::ldexp(a, 1000), b, sign() * std::numeric_limits<double>::max()});
  }
  return triples;
}

TEST(FmaMinGWTest, IsTheInstructionBitForBitInEveryDirection) {
  if (!__builtin_cpu_supports("fma")) {
    GTEST_SKIP() << "this processor has no FMA instruction to compare with";
  }
  const std::vector<Triple> triples = Triples();
  for (const int mode : {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO}) {
    std::fesetround(mode);
    int differing = 0;
    for (const Triple& t : triples) {
      // Flags stay raised until cleared, so both compared computations start from none.
      std::feclearexcept(FE_ALL_EXCEPT);
      const double expected = Instruction(t.a, t.b, t.c);
      const int expected_faults = std::fetestexcept(FE_OVERFLOW | FE_INVALID);
      std::feclearexcept(FE_ALL_EXCEPT);
      const double software = SoftwareFma(t.a, t.b, t.c);
      const int faults = std::fetestexcept(FE_OVERFLOW | FE_INVALID);
      const double library = std::fma(t.a, t.b, t.c);
      if (Bits(software) != Bits(expected) || Bits(library) != Bits(expected) ||
          faults != expected_faults) {
        // At most five mismatches are printed per mode; the count goes on for the check after the
        // loop.
        if (++differing <= 5) {
          ADD_FAILURE() << "mode " << mode << ": fma(" << std::hexfloat << t.a << ", " << t.b
                        << ", " << t.c << ") = " << expected << ", software " << software
                        << ", library " << library;
        }
      }
    }
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(differing, 0) << "mode " << mode;
  }
}

TEST(FmaMinGWTest, SpecialOperandsAsTheInstruction) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(std::isnan(SoftwareFma(inf, 0.0, 1.0)));
  EXPECT_TRUE(std::isnan(SoftwareFma(inf, 1.0, -inf)));
  EXPECT_TRUE(std::isnan(SoftwareFma(1.0, 1.0, nan)));
  // The exact product, 1e600, is finite, so adding -inf gives -inf; a product first rounded to inf
  // would give NaN.
  EXPECT_EQ(SoftwareFma(1e300, 1e300, -inf), -inf);
  EXPECT_EQ(SoftwareFma(2.0, 3.0, 0.0), 6.0);
  std::fesetround(FE_DOWNWARD);
  // An exact zero from cancelling terms is -0.0 when rounding downward and +0.0 to nearest.
  EXPECT_TRUE(std::signbit(SoftwareFma(2.0, 3.0, -6.0)));
  EXPECT_EQ(SoftwareFma(1e300, 1e300, 1.0), std::numeric_limits<double>::max());
  std::fesetround(FE_TONEAREST);
  EXPECT_FALSE(std::signbit(SoftwareFma(2.0, 3.0, -6.0)));
  EXPECT_EQ(SoftwareFma(1e300, 1e300, 1.0), inf);
}

}  // namespace
}  // namespace velstrand
