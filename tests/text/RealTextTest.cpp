// Tests of RealText, FifteenDigitIntervalText, ShortestText and HexText: formats, directions,
// exactness.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <velstrand/interval/Interval.h>
#include <velstrand/text/NumberReader.h>
#include <velstrand/text/RealText.h>
#include "ExactDecimal.h"

namespace velstrand {
namespace {

using test::CompareExact;

// Checks how doubles are written as text in a given rounding direction, and that the texts keep
// their promises. Tables and literal strings fix the exact form, while SampleValues supplies
// doubles of both signs for property checks with CompareExact, strtod and ReadNumber. Neighbour
// supports the tightness check by stepping a RealText result one unit in its fifteenth digit.
// RealText has to bound the double, ShortestText must also read back to it, and HexText must
// return the very same bits.
constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kLeast = std::numeric_limits<double>::denorm_min();

struct TextCase {
  double value;
  // Down and Up mean toward minus and plus infinity, not toward and away from zero, so for a
  // negative value Down gives the larger magnitude.
  TextRounding rounding;
  const char* text;
};

class RealTextTest : public ::testing::TestWithParam<TextCase> {};

// The expected text and the direction, with every character that may not appear in a test
// name spelled out.
std::string CaseName(const ::testing::TestParamInfo<TextCase>& info) {
  std::string name = info.param.rounding == TextRounding::Nearest ? "Nearest_"
                     : info.param.rounding == TextRounding::Down  ? "Down_"
                                                                  : "Up_";
  for (const char c : std::string(info.param.text)) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      name += c;
    } else {
      name += c == '-' ? "Minus" : "Point";
    }
  }
  // The index keeps names apart when direction and text agree, as for -0.0 and 0.0, which both
  // give "Nearest_0".
  return name + "_" + std::to_string(info.index);
}

TEST_P(RealTextTest, WritesGeneralFormat) {
  EXPECT_EQ(RealText(GetParam().value, GetParam().rounding), GetParam().text);
}

constexpr TextRounding kNear = TextRounding::Nearest;
constexpr TextRounding kDown = TextRounding::Down;
constexpr TextRounding kUp = TextRounding::Up;

INSTANTIATE_TEST_SUITE_P(
    Nearest, RealTextTest,
    ::testing::Values(
        TextCase{1.0, kNear, "1"}, TextCase{2.5, kNear, "2.5"}, TextCase{100.0, kNear, "100"},
        TextCase{0.05, kNear, "0.05"}, TextCase{1.0 / 3.0, kNear, "0.333333333333333"},
        TextCase{2.0 / 3.0, kNear, "0.666666666666667"}, TextCase{0.0001, kNear, "0.0001"},
        TextCase{0.00001, kNear, "1E-5"}, TextCase{1.5e-7, kNear, "1.5E-7"},
        TextCase{1e14, kNear, "100000000000000"}, TextCase{1e15, kNear, "1E15"},
        TextCase{-2.5e20, kNear, "-2.5E20"}, TextCase{kLeast, kNear, "4.94065645841247E-324"},
        TextCase{-0.0, kNear, "0"}, TextCase{0.0, kNear, "0"}, TextCase{Infinity, kNear, "INF"},
        TextCase{-Infinity, kNear, "-INF"},
        TextCase{std::numeric_limits<double>::quiet_NaN(), kNear, "NAN"},
        // Fifteen nines carry into the next power of ten, which may change the form.
        TextCase{999999999999999.9, kNear, "1E15"}, TextCase{0.99999999999999999, kNear, "1"},
        TextCase{0.000099999999999999999, kNear, "0.0001"},
        TextCase{123456.789, kNear, "123456.789"}, TextCase{-0.001234, kNear, "-0.001234"},
        TextCase{kMax, kNear, "1.79769313486232E308"},
        TextCase{1.0842021724855044e-19, kNear, "1.0842021724855E-19"}),
    CaseName);

// The literal 0.29999999999999999 is the double just below three tenths, so Down must go to
// 0.299999999999999 and not to 0.3. The literal 0.99999999999999999 is already the double 1, so
// Down leaves it at "1", while the double before 1 does drop to fifteen nines. Infinities keep
// their text in either direction. The Up text of kMax is larger than any finite double, which is
// right for a bound.
INSTANTIATE_TEST_SUITE_P(
    Directed, RealTextTest,
    ::testing::Values(
        // Exact decimal forms do not move.
        TextCase{137.1875, kDown, "137.1875"}, TextCase{137.1875, kUp, "137.1875"},
        TextCase{0.0, kDown, "0"}, TextCase{-0.0, kUp, "0"}, TextCase{1e14, kUp, "100000000000000"},
        // 1/3 and 0.1 + 0.2 lie between their fifteen-digit neighbours.
        TextCase{1.0 / 3.0, kDown, "0.333333333333333"},
        TextCase{1.0 / 3.0, kUp, "0.333333333333334"},
        TextCase{-1.0 / 3.0, kDown, "-0.333333333333334"},
        TextCase{-1.0 / 3.0, kUp, "-0.333333333333333"},
        TextCase{0.30000000000000004, kUp, "0.300000000000001"},
        TextCase{0.29999999999999999, kDown, "0.299999999999999"},
        // 0.1 is a little above one tenth, 2^-63 a little above its nearest text.
        TextCase{0.1, kDown, "0.1"}, TextCase{0.1, kUp, "0.100000000000001"},
        TextCase{1.0842021724855044e-19, kDown, "1.0842021724855E-19"},
        TextCase{1.0842021724855044e-19, kUp, "1.08420217248551E-19"},
        // An upward carry that changes the form, and a downward borrow across a power of ten.
        TextCase{999999999999999.9, kUp, "1E15"},
        TextCase{999999999999999.9, kDown, "999999999999999"},
        TextCase{0.99999999999999999, kDown, "1"},
        TextCase{std::nextafter(1.0, 0.0), kDown, "0.999999999999999"},
        // Huge, tiny, subnormal and infinite values.
        TextCase{kMax, kUp, "1.79769313486232E308"}, TextCase{kMax, kDown, "1.79769313486231E308"},
        TextCase{-kMax, kDown, "-1.79769313486232E308"},
        TextCase{kLeast, kDown, "4.94065645841246E-324"},
        TextCase{kLeast, kUp, "4.94065645841247E-324"},
        TextCase{-kLeast, kUp, "-4.94065645841246E-324"},
        TextCase{2.2250738585072014e-308, kDown, "2.2250738585072E-308"},
        TextCase{Infinity, kDown, "INF"}, TextCase{-Infinity, kUp, "-INF"}),
    CaseName);

TEST(RealTextTest, UsesTheSeparatorOfTheFormat) {
  const NumberFormat comma{','};
  EXPECT_EQ(RealText(2.5, kNear, comma), "2,5");
  EXPECT_EQ(RealText(1.5e-7, kNear, comma), "1,5E-7");
  EXPECT_EQ(RealText(1.0 / 3.0, kUp, comma), "0,333333333333334");
  // The bounds are parted by a semicolon, so the text stays unambiguous when the comma is the
  // decimal separator.
  EXPECT_EQ(FifteenDigitIntervalText(Interval(0.5, 1.5), comma), "[0,5; 1,5]");
  EXPECT_EQ(RealText(2.5, kNear), "2.5");
}

// The lower bound is written Down and the upper bound Up. An interval of one double can therefore
// show two different texts, as 1.0 / 3.0 does, while 137.1875 fits into fifteen digits and stays
// as it is.
TEST(RealTextTest, FifteenDigitIntervalTextWritesBoundsOutward) {
  EXPECT_EQ(FifteenDigitIntervalText(Interval(1.0, 2.5)), "[1; 2.5]");
  EXPECT_EQ(FifteenDigitIntervalText(Interval(0.0, 137.1875)), "[0; 137.1875]");
  EXPECT_EQ(FifteenDigitIntervalText(Interval(-Infinity, Infinity)), "[-INF; INF]");
  EXPECT_EQ(FifteenDigitIntervalText(Interval(-0.0, 0.0)), "[0; 0]");
  EXPECT_EQ(FifteenDigitIntervalText(Interval(0.00001, 1e15)), "[1E-5; 1E15]");
  EXPECT_EQ(FifteenDigitIntervalText(Interval(0.0001, 1e14)), "[0.0001; 100000000000000]");
  EXPECT_EQ(FifteenDigitIntervalText(Interval(1.0 / 3.0)),
            "[0.333333333333333; 0.333333333333334]");
  // The exact sum of the doubles 0.1 and 0.2 lies between two neighbouring doubles, one just below
  // and one just above three tenths, and writing those outward moves the fifteenth digit on both
  // sides.
  EXPECT_EQ(FifteenDigitIntervalText(Interval(0.1) + Interval(0.2)),
            "[0.299999999999999; 0.300000000000001]");
}

// Values for the exact checks: the cases above, random doubles over the whole range and
// random doubles of moderate size (where the texts are compared without big numbers), of
// both signs, normal and subnormal.
std::vector<double> SampleValues() {
  std::vector<double> values{1.0 / 3.0,
                             0.1,
                             0.2,
                             0.3,
                             137.1875,
                             1e15,
                             1e-5,
                             1e300,
                             kMax,
                             kLeast,
                             2.2250738585072014e-308,
                             123456.789,
                             999999999999999.9};
  std::mt19937_64 random(20261216);
  std::uniform_int_distribution<std::uint64_t> bits;
  while (values.size() < 400) {
    // Random bit patterns spread evenly over the exponents, which a uniform real distribution
    // would not do. NaN, infinities and zeros are skipped, and since the loop runs on the size,
    // skipped patterns are replaced by new ones.
    const double v = std::bit_cast<double>(bits(random));
    if (std::isfinite(v) && v != 0) {
      values.push_back(std::fabs(v));
    }
  }
  std::uniform_real_distribution<double> mantissa(1.0, 2.0);
  std::uniform_int_distribution<int> exponent(-80, 80);
  while (values.size() < 800) {
    values.push_back(std::ldexp(mantissa(random), exponent(random)));
  }
  // The count is taken before the loop because push_back grows the vector; testing values.size()
  // instead would never end. The result is 800 positive values followed by their 800 negatives.
  const std::size_t positive = values.size();
  for (std::size_t k = 0; k < positive; ++k) {
    values.push_back(-values[k]);
  }
  return values;
}

// The fifteen-digit decimal next to a RealText text, away from zero or toward it, written
// as "<mantissa>e<power>" for the check that no closer one lies on the same side of v.
std::string Neighbour(const std::string& text, bool away) {
  const bool negative = text[0] == '-';
  const std::size_t mark = text.find('E');
  // Without an E, mark is npos and the length is huge, which substr cuts to the rest of the text.
  const std::string number = text.substr(negative ? 1 : 0, mark - (negative ? 1 : 0));
  long long power = mark == std::string::npos ? 0 : std::stoll(text.substr(mark + 1));
  std::string digits;
  for (const char c : number) {
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digits += c;
    } else {
      // The only other character is the point, and each digit after it lowers the power by one.
      // For "0.05" that gives digits "005" and power -2, so 5e-2.
      power -= static_cast<long long>(number.size() - number.find(c) - 1);
    }
  }
  std::uint64_t mantissa = std::stoull(digits);
  // Scales to exactly fifteen digits so that one unit means the fifteenth digit: 5e-2 becomes
  // 500000000000000e-16.
  while (mantissa < 100000000000000ULL) {
    mantissa *= 10;
    --power;
  }
  while (mantissa >= 1000000000000000ULL) {
    mantissa /= 10;
    ++power;
  }
  if (away) {
    // From fifteen nines this gives 10^15, which has sixteen digits but is still the correct next
    // decimal at this power.
    ++mantissa;
  } else if (mantissa == 100000000000000ULL) {
    // Below a power of ten the fifteen-digit decimals are ten times denser, so the step changes
    // the power too: "1" is 100000000000000e-14 and its neighbour toward zero is
    // 999999999999999e-15.
    mantissa = 999999999999999ULL;
    --power;
  } else {
    --mantissa;
  }
  std::string neighbour = negative ? "-" : "";
  neighbour.append(std::to_string(mantissa)).append("e").append(std::to_string(power));
  return neighbour;
}

TEST(RealTextTest, DirectedTextsEncloseTheDoubleExactlyAndTightly) {
  for (const double v : SampleValues()) {
    const std::string down = RealText(v, kDown);
    const std::string up = RealText(v, kUp);
    SCOPED_TRACE(::testing::Message() << std::hexfloat << v << ": " << down << " " << up);
    EXPECT_LE(CompareExact(down, v), 0);
    EXPECT_GE(CompareExact(up, v), 0);
    // One more unit in the fifteenth digit crosses v (unless the text is v itself).
    if (CompareExact(down, v) < 0) {
      // The step from the lower text goes upward, which is away from zero only for positive v. For
      // 1.0 / 3.0 it leads from 0.333333333333333 to 0.333333333333334, which must be above v;
      // otherwise that closer text should have been chosen.
      EXPECT_GT(CompareExact(Neighbour(down, v > 0), v), 0);
    }
    if (CompareExact(up, v) > 0) {
      // The same check mirrored: the step goes downward, which is away from zero for negative v.
      EXPECT_LT(CompareExact(Neighbour(up, v < 0), v), 0);
    }
  }
}

TEST(RealTextTest, ShortestTextIsOutwardShortestAndReadsBackToNearest) {
  EXPECT_EQ(ShortestText(1.0 / 3.0, kDown), "0.3333333333333333");
  // Sixteen digits are not enough upward: 0.3333333333333334 is above the double but reads back to
  // a different one, so a seventeenth digit is needed.
  EXPECT_EQ(ShortestText(1.0 / 3.0, kUp), "0.33333333333333332");
  EXPECT_EQ(ShortestText(std::nextafter(1.0 / 3.0, 1.0), kUp), "0.33333333333333338");
  EXPECT_EQ(ShortestText(0.1, kDown), "0.1");
  EXPECT_EQ(ShortestText(0.1, kUp), "0.10000000000000001");
  EXPECT_EQ(ShortestText(-0.1, kDown), "-0.10000000000000001");
  EXPECT_EQ(ShortestText(0.25, kUp), "0.25");
  EXPECT_EQ(ShortestText(1e300, kDown), "1e+300");
  EXPECT_EQ(ShortestText(kLeast, kUp), "5e-324");
  // 4e-324 lies below the least subnormal but above half of it, so it still reads back to it.
  EXPECT_EQ(ShortestText(kLeast, kDown), "4e-324");
  EXPECT_EQ(ShortestText(-0.0, kDown), "0");
  EXPECT_EQ(ShortestText(-Infinity, kDown), "-inf");
  // The text is above kMax but below the midpoint to 2^1024, so reading to nearest returns kMax
  // and not infinity.
  EXPECT_EQ(ShortestText(kMax, kUp), "1.7976931348623158e+308");

  for (const double v : SampleValues()) {
    for (const TextRounding rounding : {kNear, kDown, kUp}) {
      const std::string text = ShortestText(v, rounding);
      SCOPED_TRACE(::testing::Message() << std::hexfloat << v << ": " << text);
      // Holds for the directed texts too: they lie on the required side of v, yet close enough
      // that strtod, which rounds to nearest, returns v.
      EXPECT_EQ(std::strtod(text.c_str(), nullptr), v);
      if (rounding == kDown) {
        EXPECT_LE(CompareExact(text, v), 0);
      } else if (rounding == kUp) {
        EXPECT_GE(CompareExact(text, v), 0);
      }
    }
  }
}

TEST(RealTextTest, HexTextReadsBackBitForBit) {
  EXPECT_EQ(HexText(3.0), "0x1.8p+1");
  EXPECT_EQ(HexText(-0.0), "-0x0p+0");
  EXPECT_EQ(HexText(Infinity), "inf");
  std::vector<double> values = SampleValues();
  // Zeros are added by hand because SampleValues leaves them out, and -0.0 is where a lost sign
  // would show.
  values.insert(values.end(), {0.0, -0.0, kLeast, -kLeast, kMax, 0.1});
  for (const double v : values) {
    const std::string text = HexText(v);
    const NumberReading back = ReadNumber(text, NumberFormat{'.'});
    ASSERT_TRUE(back.Ok()) << text;
    // The bits are compared because -0.0 == 0.0 is true. Both bounds must equal v, since a hex
    // text states the double exactly and its enclosure is a point.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back.Enclosure.LBound), std::bit_cast<std::uint64_t>(v))
        << text;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back.Enclosure.UBound), std::bit_cast<std::uint64_t>(v))
        << text;
  }
}

}  // namespace
}  // namespace velstrand
