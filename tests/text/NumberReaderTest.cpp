// Tests of ReadNumber: the accepted syntax under both separators and the exact enclosures.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <velstrand/text/NumberReader.h>
#include "ExactDecimal.h"
#include "support/Samples.h"

namespace velstrand {
namespace {

using test::SameBits;

// Feeds texts to ReadNumber and checks its three results: the error it names, the two doubles that
// enclose the number, and the flag for texts just past the largest double. Two tables give one
// test per row, and plain tests cover million-digit strings and random decimals, where
// test::CompareExact judges the bounds against the text itself. The last test hands two texts and
// their enclosures to LowerAboveUpper, so both must have been read by ReadNumber first. Expected
// bounds beside a known double are built with std::nextafter.
constexpr double kLeast = std::numeric_limits<double>::denorm_min();
constexpr double kMax = std::numeric_limits<double>::max();

struct SyntaxCase {
  // Becomes the last part of the test's name, so it must be unique within the table and use only
  // characters that googletest allows in names.
  const char* name;
  const char* text;
  char separator;
  NumberError error;
};

class NumberReaderSyntaxTest : public testing::TestWithParam<SyntaxCase> {};

// Only the error is compared here, so a row with kOk says that the text is accepted and nothing
// about the value read.
TEST_P(NumberReaderSyntaxTest, AcceptsOrNamesTheFault) {
  const SyntaxCase& c = GetParam();
  EXPECT_EQ(ReadNumber(c.text, NumberFormat{c.separator}).Error, c.error) << c.text;
}

constexpr NumberError kOk = NumberError::None;

// OtherSeparator is expected where swapping the one wrong separator would give a number, as for
// "2.5" under a comma; "1,000.5" holds both characters and is plain Syntax. In "0x1e5" the e is a
// hex digit, since a hex exponent starts with p, so the text means 485. The exponent of
// HugeExponent does not fit a signed 64-bit integer, yet the answer must still be TooLarge.
// JustAboveTheLargestDouble first exceeds the exact value of kMax in its last digit, so rounding
// before the range check would accept it.
INSTANTIATE_TEST_SUITE_P(
    NumberReader, NumberReaderSyntaxTest,
    testing::Values(
        SyntaxCase{"CommaDecimal", "2,5", ',', kOk},
        SyntaxCase{"CommaBlanksAround", "  2,5  ", ',', kOk},
        SyntaxCase{"CommaPointFails", "2.5", ',', NumberError::OtherSeparator},
        SyntaxCase{"CommaThousandsBlankFails", "1 000", ',', NumberError::Syntax},
        SyntaxCase{"CommaNegativeExponent", "-1,5E-7", ',', kOk},
        SyntaxCase{"Point", " 2.5 ", '.', kOk},
        SyntaxCase{"PointCommaFails", "2,5", '.', NumberError::OtherSeparator},
        SyntaxCase{"PointThousandsCommaFails", "1,000.5", '.', NumberError::Syntax},
        SyntaxCase{"Empty", "", '.', NumberError::Empty},
        SyntaxCase{"BlanksOnly", "   ", '.', NumberError::Empty},
        SyntaxCase{"Infinity", "INF", '.', kOk}, SyntaxCase{"MinusInfinity", "-inf", '.', kOk},
        SyntaxCase{"InfinityWord", "+Infinity", '.', kOk},
        SyntaxCase{"NaN", "NAN", '.', NumberError::NotANumber},
        SyntaxCase{"MinusNaN", "-nan", '.', NumberError::NotANumber},
        SyntaxCase{"CurrencySign", "$5", '.', NumberError::Syntax},
        SyntaxCase{"TabIsNotABlank", "\t1", '.', NumberError::Syntax},
        SyntaxCase{"InnerBlank", "1 5", '.', NumberError::Syntax},
        SyntaxCase{"SeparatorAlone", ".", '.', NumberError::Syntax},
        SyntaxCase{"SignAlone", "-", '.', NumberError::Syntax},
        SyntaxCase{"DoubleSign", "+-1", '.', NumberError::Syntax},
        SyntaxCase{"ExponentWithoutDigits", "1e", '.', NumberError::Syntax},
        SyntaxCase{"ExponentSignWithoutDigits", "1e+", '.', NumberError::Syntax},
        SyntaxCase{"ExponentAlone", "e5", '.', NumberError::Syntax},
        SyntaxCase{"LeadingSeparator", "+.5", '.', kOk},
        SyntaxCase{"TrailingSeparator", "5.", '.', kOk}, SyntaxCase{"Hex", "0x1.8p+1", '.', kOk},
        SyntaxCase{"HexWithComma", "0x1,8p1", ',', kOk},
        SyntaxCase{"HexWithoutExponent", "-0XaB", '.', kOk},
        SyntaxCase{"HexWithoutDigits", "0x", '.', NumberError::Syntax},
        SyntaxCase{"HexDecimalExponent", "0x1e5", '.', kOk},
        SyntaxCase{"HexBadDigit", "0x1g", '.', NumberError::Syntax},
        SyntaxCase{"LargestDouble", "1.7976931348623157e308", '.', kOk},
        SyntaxCase{"JustAboveTheLargestDouble", "1.797693134862315708145274237317043567982e308",
                   '.', NumberError::TooLarge},
        SyntaxCase{"1e309", "1e309", '.', NumberError::TooLarge},
        SyntaxCase{"Minus1e309", "-1e309", '.', NumberError::TooLarge},
        SyntaxCase{"HugeExponent", "1e99999999999999999999", '.', NumberError::TooLarge},
        SyntaxCase{"HexTooLarge", "0x1p1024", '.', NumberError::TooLarge}),
    [](const testing::TestParamInfo<SyntaxCase>& info) { return info.param.name; });

// A text and the bounds of its enclosure.
struct EnclosureCase {
  const char* name;
  const char* text;
  // Both bounds are compared by sign as well as by value, so a zero has to be written as 0.0 or
  // -0.0 deliberately.
  double lower;
  double upper;
};

class NumberReaderEnclosureTest : public testing::TestWithParam<EnclosureCase> {};

TEST_P(NumberReaderEnclosureTest, IsTheTightestIntervalOfDoubles) {
  const EnclosureCase& c = GetParam();
  const NumberReading reading = ReadNumber(c.text, NumberFormat{'.'});
  // Stops the test on a refused text, because the enclosure is compared only for a successful
  // reading.
  ASSERT_TRUE(reading.Ok()) << c.text;
  const Interval& x = reading.Enclosure;
  // The plain == would let -0.0 pass for 0.0 and miss a lost sign, as in the reading of "-0".
  EXPECT_TRUE(SameBits(x.LBound, c.lower)) << std::hexfloat << x.LBound << " " << c.lower;
  EXPECT_TRUE(SameBits(x.UBound, c.upper)) << std::hexfloat << x.UBound << " " << c.upper;
}

// The double 0.1 lies slightly above one tenth, so "0.1" has it as upper bound and its lower
// neighbour as lower bound; the minus sign swaps and negates the two. "1.7976931348623157e308" is
// likewise a little below kMax, and only the full digit string gives a point. 1e22 is a point
// because 5^22 is less than 2^53. "9007199254740993" is 2^53 + 1, midway between two doubles, and
// needs both of them.
INSTANTIATE_TEST_SUITE_P(
    NumberReader, NumberReaderEnclosureTest,
    testing::Values(
        EnclosureCase{"One", "1", 1.0, 1.0}, EnclosureCase{"Half", "0.5", 0.5, 0.5},
        EnclosureCase{"ExactFraction", "137.1875", 137.1875, 137.1875},
        EnclosureCase{"PowerOfTenThatIsADouble", "1e22", 1e22, 1e22},
        EnclosureCase{"OneTenth", "0.1", std::nextafter(0.1, 0.0), 0.1},
        EnclosureCase{"MinusOneTenth", "-0.1", -0.1, std::nextafter(-0.1, 0.0)},
        EnclosureCase{"BelowTheLeastSubnormal", "1e-400", 0.0, kLeast},
        EnclosureCase{"MinusBelowTheLeastSubnormal", "-1e-400", -kLeast, -0.0},
        EnclosureCase{"ZeroKeepsItsSign", "-0", -0.0, -0.0},
        EnclosureCase{"ZeroWithHugeExponent", "0e999999", 0.0, 0.0},
        EnclosureCase{"LargestDouble", "1.7976931348623157e308", std::nextafter(kMax, 0.0), kMax},
        EnclosureCase{
            "LargestDoubleExactly",
            "17976931348623157081452742373170435679807056752584499659891747680315726078002853876058"
            "95586327668781715404589535143824642343213268894641827684675467035375169860499105765512"
            "82076245490090389328944075868508455133942304583236903222948165808559332123348274797826"
            "204144723168738177180919299881250404026184124858368",
            kMax, kMax},
        EnclosureCase{"LeastSubnormalHex", "0x1p-1074", kLeast, kLeast},
        EnclosureCase{"HexIsExact", "-0x1.8p+1", -3.0, -3.0},
        EnclosureCase{"HexBeyondFiftyThreeBits", "0x1.00000000000008p0", 1.0,
                      std::nextafter(1.0, 2.0)},
        EnclosureCase{"TieBetweenDoubles", "9007199254740993", 9007199254740992.0,
                      9007199254740994.0},
        EnclosureCase{"Infinity", "inf", Infinity, Infinity},
        EnclosureCase{"MinusInfinity", "-Infinity", -Infinity, -Infinity}),
    [](const testing::TestParamInfo<EnclosureCase>& info) { return info.param.name; });

// Each text is exactly 1, although its digits and its exponent taken alone are far outside the
// range of a double. In the first, the 1 stands at decimal place 1000000 and e1000000 brings it
// back; in the third, 2 + 1000000 zeros put it at place 1000003. A reader that clamped the
// exponent or gave up on the digits early would return zero, infinity or an error.
TEST(NumberReaderTest, LongDigitStringsReadExactly) {
  const std::string zeros(999999, '0');
  const std::string million_zeros(1000000, '0');
  std::vector<std::string> texts(4);
  texts[0].append("0.").append(zeros).append("1e1000000");
  texts[1].append("1").append(million_zeros).append("e-1000000");
  texts[2].append("0.00").append(million_zeros).append("1e1000003");
  texts[3].append("1").append(million_zeros).append(".000e-1000000");
  for (const std::string& text : texts) {
    const NumberReading reading = ReadNumber(text, NumberFormat{'.'});
    // Only the first 20 characters go into the message, as each text is over a million characters
    // long.
    ASSERT_TRUE(reading.Ok()) << text.substr(0, 20);
    EXPECT_EQ(reading.Enclosure.LBound, 1.0);
    EXPECT_EQ(reading.Enclosure.UBound, 1.0);
  }
  // A million significant digits: 0.333...3 lies between the two doubles around 1/3.
  std::string thirds = "0.";
  thirds.append(1000000, '3');
  const NumberReading third = ReadNumber(thirds, NumberFormat{'.'});
  ASSERT_TRUE(third.Ok());
  // The division 1.0 / 3.0 rounds to a double just below one third, by far more than the
  // 10^-1000000 / 3 that the text falls short, so this double is the lower bound.
  EXPECT_EQ(third.Enclosure.LBound, 1.0 / 3.0);
  EXPECT_EQ(third.Enclosure.UBound, std::nextafter(1.0 / 3.0, 1.0));
}

// Random decimals of up to 25 digits over the whole range, half of them with exponents from
// -25 to 25 where the quick paths of the reader apply: each enclosure holds the decimal
// exactly, and is a point only when the decimal is a double.
TEST(NumberReaderTest, EnclosuresAreExactOnRandomDecimals) {
  // The fixed seed repeats the same generator output on each run, so a failing text can be found
  // again.
  std::mt19937_64 random(11);
  std::uniform_int_distribution<int> digit(0, 9);
  std::uniform_int_distribution<int> length(1, 25);
  // Chosen to pass both ends of the double range: one digit with e-345 is below the least
  // subnormal, and 25 digits with e330 are far above the largest double.
  std::uniform_int_distribution<int> exponent(-345, 330);
  std::uniform_int_distribution<int> small_exponent(-25, 25);
  int points = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    // The parity of the trial sets the sign here and the exponent range below: even trials are
    // positive with small exponents, odd ones negative with the full range. An even trial stays
    // below 1e50, so it cannot be TooLarge.
    std::string text = trial % 2 == 0 ? "" : "-";
    const int n = length(random);
    for (int k = 0; k < n; ++k) {
      // The first digits may be zeros, and so may all of them, so leading zeros and signed zeros
      // with an exponent are covered too.
      text.append(1, static_cast<char>('0' + digit(random)));
    }
    text.append("e").append(
        std::to_string(trial % 2 == 0 ? small_exponent(random) : exponent(random)));
    const NumberReading reading = ReadNumber(text, NumberFormat{'.'});
    SCOPED_TRACE(text);
    if (reading.Error == NumberError::TooLarge) {
      // The sign is cut off so that the magnitude is compared with kMax; a refusal is right only
      // when the magnitude is truly larger.
      EXPECT_GT(test::CompareExact(text[0] == '-' ? text.substr(1) : text, kMax), 0);
      continue;
    }
    ASSERT_TRUE(reading.Ok());
    const Interval& x = reading.Enclosure;
    // CompareExact is used as text minus double, so a result of at least 0 means that the decimal
    // is not below the lower bound.
    EXPECT_GE(test::CompareExact(text, x.LBound), 0);
    EXPECT_LE(test::CompareExact(text, x.UBound), 0);
    if (x.LBound == x.UBound) {
      ++points;
      EXPECT_EQ(test::CompareExact(text, x.LBound), 0);
    } else {
      // Bounds that differ must be neighbours, or a narrower enclosure would exist. The strict
      // comparisons that follow rule out a decimal that equals one of them and should have given a
      // point.
      EXPECT_EQ(std::nextafter(x.LBound, Infinity), x.UBound);
      EXPECT_GT(test::CompareExact(text, x.LBound), 0);
      EXPECT_LT(test::CompareExact(text, x.UBound), 0);
    }
  }
  // Makes sure that the branch for exact decimals ran at least once, so its check cannot pass by
  // never being reached.
  EXPECT_GT(points, 0);
}

// Beyond the largest double a number is TooLarge; up to the midpoint above it, where it still
// rounds to nearest to that double, it is enclosed as well.
TEST(NumberReaderTest, TextsOfTheLargestDoubleRoundedUpAreEnclosed) {
  // The midpoint is 2^1024 - 2^970. The hex text ending in 7 is 2^967 below it and still rounds to
  // kMax, while the one ending in 8 is the midpoint itself and does not.
  const struct {
    const char* text;
    bool nearest_is_largest;
    Interval enclosure;
  } cases[] = {
      {"1.7976931348623158e+308", true, Interval(kMax, Infinity)},
      {"-1.7976931348623158e308", true, Interval(-Infinity, -kMax)},
      {"0x1.fffffffffffff7p1023", true, Interval(kMax, Infinity)},
      {"0x1.fffffffffffff8p1023", false, {}},  // the midpoint rounds to even: 2^1024
      {"1e309", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const NumberReading reading = ReadNumber(c.text, NumberFormat{'.'});
    // The error stays TooLarge even where an enclosure is given, so a caller that tests Ok() alone
    // treats these texts as refused and has to look at NearestIsLargest to use the bounds.
    EXPECT_EQ(reading.Error, NumberError::TooLarge);
    EXPECT_EQ(reading.NearestIsLargest, c.nearest_is_largest);
    // Rows without the flag leave their enclosure at its default, which is a placeholder and not
    // an expected value.
    if (c.nearest_is_largest) {
      EXPECT_EQ(reading.Enclosure.LBound, c.enclosure.LBound);
      EXPECT_EQ(reading.Enclosure.UBound, c.enclosure.UBound);
    }
  }
}

// Whether a lower bound exceeds an upper bound, as written, under either separator.
TEST(NumberReaderTest, LowerAboveUpperComparesTheNumbersAsWritten) {
  // Many pairs share one enclosure and differ only in their text: "0.1" and
  // "0.10000000000000000001" lie between the same two doubles, and "1e-400" and "2e-400" both lie
  // between 0 and kLeast. The 55-decimal text is the exact value of the double 0.1, so its point
  // enclosure touches the upper bound of "0.1" although the number is larger.
  const struct {
    const char* lower;
    const char* upper;
    char separator;
    // The relation is strict: equal numbers give false, even when written differently, as "0.1"
    // and "1e-1" are.
    bool above;
  } cases[] = {
      {"0.10000000000000000001", "0.1", '.', true},
      {"0,10000000000000000001", "0,1", ',', true},
      {"0.1", "0.10000000000000000001", '.', false},
      {"0.1", "1e-1", '.', false},
      {"0.10000000000000000002", "0.10000000000000000001000", '.', true},
      {"-0.1", "-0.10000000000000000001", '.', true},
      {"-0.10000000000000000001", "-0.1", '.', false},
      {"1e-400", "2e-400", '.', false},
      {"2e-400", "1e-400", '.', true},
      {"-1e-400", "-2e-400", '.', true},
      {"0x1.9999999999999999ap-4", "0.1", '.', true},
      {"0.1", "0x1.9999999999999999ap-4", '.', false},
      {"0x1.99999999999999998p-4", "0.1", '.', false},
      {"0x1.00000000000000001p0", "0x1.00000000000000002p0", '.', false},
      {"0x1.00000000000000002p0", "0x1.00000000000000001p0", '.', true},
      {"0x1p-1075", "3e-324", '.', false},  // 2^-1075 = 2.47e-324
      {"2.5e-324", "0x1p-1075", '.', true},
      {"0.1000000000000000055511151231257827021181583404541015625", "0.1", '.', true},
      {"0.1", "0.1000000000000000055511151231257827021181583404541015625", '.', false},
      {"0.10000000000000000556", "0.1000000000000000055", '.', true},
      {"1.7976931348623158e308",
       "1."
       "7976931348623157081452742373170435679807056752584499659891747680315726078002853876058955863"
       "2766878171540458953514382464234321326889464182768467546703537516986049910576551282076245490"
       "0903893289440758685084551339423045832369032229481658085593321233482747978262041447231687381"
       "7718091929988125040402618412485836e308",
       '.', true},
      {"1", "1", '.', false},
      {"2", "1", '.', true},
      {"inf", "inf", '.', false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lower) + " vs " + c.upper);
    const NumberFormat format{c.separator};
    const NumberReading lower = ReadNumber(c.lower, format);
    const NumberReading upper = ReadNumber(c.upper, format);
    // A text just past kMax is admitted too, since it reads as TooLarge but still has an enclosure
    // to pass on.
    ASSERT_TRUE(lower.Ok() || lower.NearestIsLargest);
    ASSERT_TRUE(upper.Ok() || upper.NearestIsLargest);
    EXPECT_EQ(LowerAboveUpper(c.lower, lower.Enclosure, c.upper, upper.Enclosure, format), c.above);
  }
}

}  // namespace
}  // namespace velstrand
