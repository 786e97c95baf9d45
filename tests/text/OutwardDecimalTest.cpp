// Tests of OutwardDecimal against a digit-by-digit search with exact comparisons and strtod.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#include <velstrand/text/OutwardDecimal.h>
#include "ExactDecimal.h"

namespace velstrand {
namespace {

// A decimal mantissa * 10^exponent with the trailing zeros of its mantissa moved into the
// exponent, so that equal values compare equal.
struct Normal {
  std::uint64_t mantissa = 0;
  int exponent = 0;
  bool operator==(const Normal&) const = default;
};

Normal Normalized(std::uint64_t mantissa, int exponent) {
  for (; mantissa != 0 && mantissa % 10 == 0; mantissa /= 10) {
    ++exponent;
  }
  return {mantissa, exponent};
}

std::string Text(const Normal& d) {
  return std::to_string(d.mantissa) + "e" + std::to_string(d.exponent);
}

// The outward decimal by its definition: for c = 1, 2, ... digits, the nearest c-digit decimal
// (std::to_chars), moved by one unit in its last place when it lies on the inner side of a
// (exact big-integer comparison), until one reads back to a (strtod).
Normal BySearch(double a, bool away) {
  for (int c = 1; c <= 19; ++c) {
    char buffer[64];
    const auto end =
        std::to_chars(buffer, buffer + sizeof buffer, a, std::chars_format::scientific, c - 1).ptr;
    const std::string text(buffer, end);
    std::uint64_t mantissa = 0;
    for (const char ch : text.substr(0, text.find('e'))) {
      if (ch != '.') {
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(ch - '0');
      }
    }
    const int exponent = std::stoi(text.substr(text.find('e') + 1)) - (c - 1);
    const int side = test::CompareExact(text, a);
    if (away && side < 0) {
      ++mantissa;
    } else if (!away && side > 0) {
      --mantissa;
    }
    const Normal d = Normalized(mantissa, exponent);
    if (std::strtod(Text(d).c_str(), nullptr) == a) {
      return d;
    }
  }
  ADD_FAILURE() << "no decimal of up to 19 digits reads back";
  return {};
}

void ExpectAsSearched(double a) {
  for (const bool away : {false, true}) {
    std::uint64_t mantissa = 0;
    int exponent = 0;
    ASSERT_TRUE(OutwardDecimal(a, away, mantissa, exponent)) << std::hexfloat << a;
    EXPECT_EQ(Text(Normalized(mantissa, exponent)), Text(BySearch(a, away)))
        << std::hexfloat << a << (away ? " away" : " toward zero");
  }
}

TEST(OutwardDecimalTest, EdgesMatchTheSearch) {
  const double cases[] = {
      kOutwardDecimalLeast,
      std::nextafter(kOutwardDecimalBound, 0.0),
      1.0,  // a power of two: the neighbour below lies half as far
      std::nextafter(1.0, 0.0),
      std::nextafter(1.0, 2.0),
      0x1p-29,
      0x1p52,
      0.1,
      0.3,
      1.0 / 3.0,
      2.5,
      9.999999999999998,
      1e15,
      123456789.125,
      4503599627370497.0,  // 2^52 + 1: every digit counts
  };
  for (const double a : cases) {
    ExpectAsSearched(a);
  }
  // Every power of two taken, where the neighbour below lies half as far as the one above.
  for (int power = -29; power < 53; ++power) {
    ExpectAsSearched(std::ldexp(1.0, power));
  }
}

TEST(OutwardDecimalTest, RefusesOutsideItsRange) {
  std::uint64_t mantissa = 7;
  int exponent = 7;
  for (const double a : {std::nextafter(kOutwardDecimalLeast, 0.0), kOutwardDecimalBound, 0.0,
                         1e300, std::nan("")}) {
    EXPECT_FALSE(OutwardDecimal(a, true, mantissa, exponent)) << a;
  }
  EXPECT_EQ(mantissa, 7u);
  EXPECT_EQ(exponent, 7);
}

// Random doubles over the whole range taken, uniform in their exponent, and the bounds of
// random intervals as the matrix text writes them.
TEST(OutwardDecimalTest, RandomDoublesMatchTheSearch) {
  std::mt19937_64 random(53);
  std::uniform_real_distribution<double> fraction(1.0, 2.0);
  std::uniform_int_distribution<int> power(-29, 52);
  std::uniform_real_distribution<double> element(0.0, 10.0);
  for (int trial = 0; trial < 3000; ++trial) {
    ExpectAsSearched(std::ldexp(fraction(random), power(random)));
    const double mid = element(random);
    ExpectAsSearched(mid + 0.01);
  }
}

}  // namespace
}  // namespace velstrand
