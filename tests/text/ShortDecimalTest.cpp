// Tests of ReadShortDecimal and the plain-decimal reader against the exact big-integer reading.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include <velstrand/text/DirectedReading.h>
#include <velstrand/text/NumberReader.h>
#include <velstrand/text/ShortDecimal.h>
#include "support/Samples.h"

namespace velstrand {
namespace {

using test::SameBits;

constexpr std::uint64_t kTwo53 = std::uint64_t{1} << 53;
constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();

// ReadShortDecimal(n, scale) is the exact reading of the digits of n times 10^scale, bit for bit
// in all three directions.
void ExpectExact(std::uint64_t n, int scale) {
  ShortDecimalDoubles quick;
  ASSERT_TRUE(ReadShortDecimal(n, scale, quick)) << n << "e" << scale;
  const DirectedDoubles exact = ReadDirected(std::to_string(n), false, scale);
  EXPECT_TRUE(SameBits(quick.Down, exact.Down)) << n << "e" << scale;
  EXPECT_TRUE(SameBits(quick.Up, exact.Up)) << n << "e" << scale;
  EXPECT_TRUE(SameBits(quick.Nearest, exact.Nearest)) << n << "e" << scale;
}

TEST(ShortDecimalTest, HardCasesMatchTheExactReading) {
  const struct {
    std::uint64_t n;
    int scale;
  } cases[] = {
      {1, 0},
      {1, -1},                          // 0.1
      {3, -1},                          // 0.3
      {1, 23},                          // 1e23, just below a midpoint between doubles
      {1, 22},                          // the largest power of ten that is a double
      {kTwo53, 0},                      // a power of two
      {kTwo53 - 1, 0},                  // the largest odd integer that is a double
      {kTwo53 + 1, 0},                  // halfway, ties to the even 2^53
      {kTwo53 + 3, 0},                  // halfway, ties to the even 2^53 + 4
      {kTwo53 + 1, 3},                  // the same midpoint's digits, scaled
      {45035996273704965, -1},          // 2^52 + 0.5: halfway next to a power of two
      {45035996273704955, -1},          // 2^52 - 0.5: an exact double below the power of two
      {9999999999999999999ULL, -19},    // 19 nines just below one
      {1000000000000000001ULL, -18},    // 19 digits just above one
      {kLargest, 0},                    // 20 digits, just below 2^64
      {kLargest, -kShortDecimalScale},  // the edges of the exponents
      {kLargest, kShortDecimalScale},
      {1, -kShortDecimalScale},
      {1, kShortDecimalScale},
      {17976931348623157ULL, -27},
      {49406564584124654ULL, -27},
      {22250738585072014ULL, 10},
      {7, -26},
      {5, -1},  // 0.5, a power of two from a quotient
  };
  for (const auto& c : cases) {
    ExpectExact(c.n, c.scale);
  }
}

TEST(ShortDecimalTest, RefusesWhatItCannotReadExactly) {
  ShortDecimalDoubles doubles{1.0, 2.0, 3.0};
  EXPECT_FALSE(ReadShortDecimal(0, 0, doubles));
  EXPECT_FALSE(ReadShortDecimal(1, kShortDecimalScale + 1, doubles));
  EXPECT_FALSE(ReadShortDecimal(1, -kShortDecimalScale - 1, doubles));
  EXPECT_EQ(doubles.Down, 1.0);
  EXPECT_EQ(doubles.Up, 2.0);
  EXPECT_EQ(doubles.Nearest, 3.0);
}

// Random significands of 1 to 20 digits over every exponent taken, exact midpoints between
// doubles (integers beyond 2^53 and fractions (2m + 1) / 2^t with five's powers in the digits)
// and their neighbours: the same bits as the exact reading, every one.
TEST(ShortDecimalTest, RandomDecimalsAndMidpointsMatchTheExactReading) {
  std::mt19937_64 random(26);
  std::uniform_int_distribution<int> scale(-kShortDecimalScale, kShortDecimalScale);
  std::uniform_int_distribution<int> bits(1, 64);
  std::uniform_int_distribution<std::uint64_t> mantissa(kTwo53 / 2, kTwo53 - 1);
  for (int trial = 0; trial < 20000; ++trial) {
    const int width = bits(random);
    std::uint64_t n = random() >> (64 - width);
    n = n == 0 ? 1 : n;
    ExpectExact(n, scale(random));
  }
  std::uniform_int_distribution<int> shift(1, 11);
  std::uniform_int_distribution<int> halving(1, 4);
  for (int trial = 0; trial < 5000; ++trial) {
    const std::uint64_t m = mantissa(random);
    // (2m + 1) * 2^(s - 1) lies halfway between m * 2^s and (m + 1) * 2^s.
    const std::uint64_t integer = (2 * m + 1) << (shift(random) - 1);
    for (const std::uint64_t n : {integer - 1, integer, integer + 1}) {
      ExpectExact(n, 0);
    }
    // (2m + 1) / 2^t = (2m + 1) * 5^t * 10^-t lies halfway between doubles 2^(1-t) apart.
    const int t = halving(random);
    std::uint64_t fraction = 2 * m + 1;
    for (int k = 0; k < t; ++k) {
      fraction *= 5;
    }
    for (const std::uint64_t n : {fraction - 1, fraction, fraction + 1}) {
      ExpectExact(n, -t);
    }
  }
}

// The reader's enclosure of a plain decimal text, against the exact reading of its digits.
void ExpectReadExactly(const std::string& text, const std::string& digits, std::int64_t scale) {
  const NumberReading reading = ReadNumber(text, NumberFormat{'.'});
  ASSERT_TRUE(reading.Ok()) << text;
  const bool negative = text[0] == '-';
  if (digits.find_first_not_of('0') == std::string::npos) {
    EXPECT_TRUE(SameBits(reading.Enclosure.LBound, negative ? -0.0 : 0.0)) << text;
    EXPECT_TRUE(SameBits(reading.Enclosure.UBound, negative ? -0.0 : 0.0)) << text;
    return;
  }
  const DirectedDoubles exact = ReadDirected(digits, false, scale);
  EXPECT_TRUE(SameBits(reading.Enclosure.LBound, negative ? -exact.Up : exact.Down)) << text;
  EXPECT_TRUE(SameBits(reading.Enclosure.UBound, negative ? -exact.Down : exact.Up)) << text;
}

TEST(ShortDecimalTest, ReaderEdgesMatchTheExactReading) {
  const struct {
    const char* text;
    const char* digits;
    std::int64_t scale;
  } cases[] = {
      {"0.1", "1", -1},
      {"-2.5e-3", "25", -4},
      {"+.5", "5", -1},
      {"5.", "5", 0},
      {"1E+27", "1", 27},
      {"1e28", "1", 28},  // beyond the quick exponents: the general path
      {"1e-27", "1", -27},
      {"1e-28", "1", -28},
      {"100e-29", "1", -27},  // trailing zeros bring it back in
      {"0.000000000000000000000000001", "1", -27},
      {"9007199254740993", "9007199254740993", 0},
      {"-9007199254740993", "9007199254740993", 0},
      {"1.234567890123456789", "1234567890123456789", -18},    // 19 digits
      {"12.34567890123456789", "1234567890123456789", -17},    // 19 digits
      {"1.2345678901234567891", "12345678901234567891", -19},  // 20 digits: the general path
      {"18446744073709551615", "18446744073709551615", 0},     // 20 digits
      {"4.9406564584124654e-324", "49406564584124654", -340},  // the least subnormal
      {"2.2250738585072014e-308", "22250738585072014", -324},  // the least normal
      {"1.7976931348623157e308", "17976931348623157", 292},    // the largest double
      {"-0.000", "0", 0},
      {"0e5", "0", 0},
  };
  for (const auto& c : cases) {
    ExpectReadExactly(c.text, c.digits, c.scale);
  }
}

// Random plain decimals of 1 to 21 significant digits, the separator anywhere, with exponents
// around the edges of the quick path: the reader's bounds are those of the exact reading.
TEST(ShortDecimalTest, RandomPlainDecimalsReadExactly) {
  std::mt19937_64 random(2026);
  std::uniform_int_distribution<int> digit(0, 9);
  std::uniform_int_distribution<int> length(1, 21);
  std::uniform_int_distribution<int> exponent(-50, 50);
  for (int trial = 0; trial < 20000; ++trial) {
    std::string digits;
    const int count = length(random);
    for (int k = 0; k < count; ++k) {
      digits += static_cast<char>('0' + digit(random));
    }
    std::uniform_int_distribution<int> point(0, count);
    const int before = point(random);
    const int e = exponent(random);
    std::string text = trial % 2 == 0 ? "" : "-";
    text.append(digits, 0, static_cast<std::size_t>(before)).append(".");
    text.append(digits, static_cast<std::size_t>(before)).append("e").append(std::to_string(e));
    ExpectReadExactly(text, digits, e - (count - before));
  }
}

}  // namespace
}  // namespace velstrand
