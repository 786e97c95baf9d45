// Tests of the matrix text form: accepted and rejected inputs with their messages, and round trips.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <velstrand/text/MatrixText.h>

namespace velstrand {
namespace {

// Runs matrix texts through the reader and matrices through the writers, and compares bounds,
// output and error messages with exact expectations. Two tables feed the parameterized suites:
// texts that must be read, with their intervals, and texts that must be refused, with the full
// message. The remaining tests write first and then read back, where a decimal bound may move
// outward by one double and a hexadecimal one must return unchanged. The large-text fixture
// computes its elements from a formula, so the expected bounds need no storage, and it damages
// chosen lines to check which one the reader reports.
constexpr double kInf = std::numeric_limits<double>::infinity();
// The least positive double, 2^-1074: the upper bound expected for a positive text too small for
// any double, such as 1e-400.
constexpr double kLeast = std::numeric_limits<double>::denorm_min();
constexpr double kMax = std::numeric_limits<double>::max();

// One text and the bounds it must give. The name becomes part of the test's name, so it has to be
// unique in the table and made of letters and digits. expected needs at least one row, because the
// test takes the column count from its first.
struct Accepted {
  const char* name;
  const char* text;
  std::vector<std::vector<Interval>> expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name where it would
// otherwise dump the bytes of the struct.
void PrintTo(const Accepted& c, std::ostream* os) {
  *os << c.name;
}

class MatrixTextAcceptedTest : public testing::TestWithParam<Accepted> {};

TEST_P(MatrixTextAcceptedTest, ReadsTheMatrix) {
  const Accepted& c = GetParam();
  const IntervalMatrix a = ReadMatrix(c.text);
  // The sizes are asserted, not merely expected, because the loops below index expected by the
  // matrix's own dimensions.
  ASSERT_EQ(a.RowSize(), static_cast<std::int32_t>(c.expected.size()));
  ASSERT_EQ(a.ColSize(), static_cast<std::int32_t>(c.expected[0].size()));
  for (std::int32_t i = 0; i < a.RowSize(); ++i) {
    for (std::int32_t j = 0; j < a.ColSize(); ++j) {
      // Compared with ==, so infinite bounds can be checked, but a zero of either sign passes.
      EXPECT_EQ(a.At(i, j).LBound, c.expected[i][j].LBound) << i << "," << j;
      EXPECT_EQ(a.At(i, j).UBound, c.expected[i][j].UBound) << i << "," << j;
    }
  }
}

// A decimal that is no double becomes the two doubles around it. The double nearest to 0.1 lies
// slightly above it, so 0.1 reads as [nextafter(0.1, 0); 0.1], while 0.5 stays a point. The same
// happens to a bound inside brackets, but outward only: the lower bound 1e-3 moves down one double
// and the upper bound 2E+2 is exact. A comma separates bounds inside brackets and elements outside
// them. 1e-400 is positive but below the least double, hence [0; kLeast].
INSTANTIATE_TEST_SUITE_P(
    MatrixText, MatrixTextAcceptedTest,
    testing::Values(
        Accepted{"Reals",
                 "1 2\n3 4\n",
                 {{Interval(1.0), Interval(2.0)}, {Interval(3.0), Interval(4.0)}}},
        Accepted{"IntervalsBothSeparators", "[1; 2] [3,4]", {{Interval(1, 2), Interval(3, 4)}}},
        Accepted{"CommasAndBlanks",
                 "  [ -1 ;2 ] ,\t0.5,[1e-3, 2E+2]  \r\n",
                 {{Interval(-1, 2), Interval(0.5), Interval(std::nextafter(1e-3, 0.0), 200)}}},
        Accepted{"CommentsAndBlankLines",
                 "# a matrix\n\n   \n1\n  # more\n2\n\n",
                 {{Interval(1.0)}, {Interval(2.0)}}},
        Accepted{"Infinities",
                 "[-inf; inf] -INF +inf [-Infinity, 5] +2",
                 {{Interval(-kInf, kInf), Interval(-kInf), Interval(kInf), Interval(-kInf, 5),
                   Interval(2.0)}}},
        Accepted{"EqualBounds", "[2.5; 2.5]", {{Interval(2.5, 2.5)}}},
        Accepted{"DecimalsAreEnclosed",
                 "0.1 .5 3. [0.1; 0.1]",
                 {{Interval(std::nextafter(0.1, 0.0), 0.1), Interval(0.5), Interval(3.0),
                   Interval(std::nextafter(0.1, 0.0), 0.1)}}},
        Accepted{"UnderflowIsEnclosed",
                 "1e-400 [-1e-400; 0]",
                 {{Interval(0.0, kLeast), Interval(-kLeast, 0)}}},
        Accepted{"HexIsExact",
                 "0x1.8p+1 [-0x1p-1074; 0X1P0]",
                 {{Interval(3.0), Interval(-kLeast, 1.0)}}},
        Accepted{"NoFinalNewline", "[1;2]", {{Interval(1, 2)}}},
        // The largest double written outward, and numbers up to the midpoint above it, which
        // read to nearest as that double: enclosed with the infinity beyond.
        Accepted{"LargestDoubleWrittenOutward",
                 "[1.7976931348623158e+308; inf] [-inf; -1.7976931348623158e+308] "
                 "1.7976931348623158079e308",
                 {{Interval(kMax, kInf), Interval(-kInf, -kMax), Interval(kMax, kInf)}}},
        // Bounds between the same two doubles, in order as written.
        Accepted{
            "BoundsInOneGapInOrder",
            "[0.1; 0.10000000000000000001] [-0.10000000000000000001; -0.1] "
            "[0.1; 0x1.9999999999999999ap-4] [0x1.99999999999999998p-4; 0.1]",
            {{Interval(std::nextafter(0.1, 0.0), 0.1), Interval(-0.1, -std::nextafter(0.1, 0.0)),
              Interval(std::nextafter(0.1, 0.0), 0.1), Interval(std::nextafter(0.1, 0.0), 0.1)}}}),
    [](const testing::TestParamInfo<Accepted>& info) { return info.param.name; });

// A refused text and the whole message expected for it, position included, so a change of wording
// in the reader has to be repeated here.
struct Rejected {
  const char* name;
  const char* text;
  const char* message;
};

void PrintTo(const Rejected& c, std::ostream* os) {
  *os << c.name;
}

class MatrixTextRejectedTest : public testing::TestWithParam<Rejected> {};

TEST_P(MatrixTextRejectedTest, NamesLineAndElement) {
  const Rejected& c = GetParam();
  try {
    ReadMatrix(c.text);
    // Reached when ReadMatrix returns normally. An exception of another type is not caught here,
    // and GoogleTest reports it as a failure.
    FAIL() << "accepted: " << c.text;
  } catch (const TextError& error) {
    EXPECT_EQ(std::string(error.what()), c.message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    MatrixText, MatrixTextRejectedTest,
    testing::Values(
        Rejected{"Word", "1 2\n3 x\n", "line 2, element 2: cannot read \"x\" as a number"},
        Rejected{"LineCountsCommentsAndBlanks", "# c\n\n1 2\n3 4;5",
                 "line 4, element 2: cannot read \"4;5\" as a number"},
        Rejected{"CommaDecimal", "1,5;2", "line 1, element 2: cannot read \"5;2\" as a number"},
        Rejected{"TwoPoints", "1.2.3", "line 1, element 1: cannot read \"1.2.3\" as a number"},
        Rejected{"DanglingExponent", "1e", "line 1, element 1: cannot read \"1e\" as a number"},
        Rejected{"HexWithDecimalExponent", "0x1.8e+1",
                 "line 1, element 1: cannot read \"0x1.8e+1\" as a number"},
        Rejected{"DoubleSign", "+-1", "line 1, element 1: cannot read \"+-1\" as a number"},
        Rejected{"NaN", "1 nan", "line 1, element 2: NaN is not allowed"},
        Rejected{"NaNBound", "[-nan; 1]", "line 1, element 1: NaN is not allowed"},
        Rejected{"Overflow", "1e309",
                 "line 1, element 1: \"1e309\" is beyond the range of doubles"},
        Rejected{"AboveTheMidpointBeyondTheLargestDouble", "[0; 1.797693134862315808e308]",
                 "line 1, element 1: \"1.797693134862315808e308\" is beyond the range of doubles"},
        Rejected{"LowerAboveUpper", "1\n[3; 2.5]",
                 "line 2, element 1: lower bound 3 is greater than upper bound 2.5"},
        Rejected{"InfiniteLowerAboveUpper", "[inf; 1]",
                 "line 1, element 1: lower bound inf is greater than upper bound 1"},
        // Bounds whose enclosures overlap: between the same two doubles, a double and the gap
        // below it, the gaps on either side of one double, and a largest double's text.
        Rejected{"LowerAboveUpperBetweenTheSameDoubles", "[0.10000000000000000001; 0.1]",
                 "line 1, element 1: lower bound 0.10000000000000000001 is greater than upper "
                 "bound 0.1"},
        Rejected{"NegativeBetweenTheSameDoubles", "1 [-0.1; -0.10000000000000000001]",
                 "line 1, element 2: lower bound -0.1 is greater than upper bound "
                 "-0.10000000000000000001"},
        Rejected{"HexAboveDecimalBetweenTheSameDoubles", "[0x1.9999999999999999ap-4; 0.1]",
                 "line 1, element 1: lower bound 0x1.9999999999999999ap-4 is greater than upper "
                 "bound 0.1"},
        Rejected{"DoubleAboveTheGapBelowIt",
                 "[0.1000000000000000055511151231257827021181583404541015625; 0.1]",
                 "line 1, element 1: lower bound "
                 "0.1000000000000000055511151231257827021181583404541015625 is greater than "
                 "upper bound 0.1"},
        Rejected{"GapsOnEitherSideOfADouble", "[0.10000000000000000556; 0.1000000000000000055]",
                 "line 1, element 1: lower bound 0.10000000000000000556 is greater than upper "
                 "bound 0.1000000000000000055"},
        Rejected{"AboveTheLargestDouble", "[1.79769313486231580793e308; 1.7976931348623158e308]",
                 "line 1, element 1: lower bound 1.79769313486231580793e308 is greater than "
                 "upper bound 1.7976931348623158e308"},
        Rejected{"MissingBracket", "[1; 2 3", "line 1, element 1: missing \"]\""},
        Rejected{"MissingSeparator", "[1 2]",
                 "line 1, element 1: expected \";\" or \",\" between the bounds"},
        Rejected{"MissingLower", "[; 2]", "line 1, element 1: missing lower bound"},
        Rejected{"MissingUpper", "[1; ]", "line 1, element 1: missing upper bound"},
        Rejected{"StrayBracket", "1]", "line 1, element 1: cannot read \"1]\" as a number"},
        Rejected{"Glued", "[1; 2][3; 4]",
                 "line 1, element 1: expected a blank or \",\" after the element"},
        Rejected{"TrailingComma", "1, 2,", "line 1, element 2: missing element after \",\""},
        Rejected{"DoubleComma", "1,,2", "line 1, element 2: missing element before \",\""},
        Rejected{"TrailingComment", "1 2 # note",
                 "line 1, element 3: cannot read \"#\" as a number"},
        Rejected{"LongToken", "12345678901234567890123456789012345678901234567890x",
                 "line 1, element 1: cannot read \"1234567890123456789012345678901234567890...\" "
                 "as a number"},
        Rejected{"ControlCharacters", "1 2\x1b[31m\x7f",
                 "line 1, element 2: cannot read \"2\\x1b[31m\\x7f\" as a number"},
        Rejected{"RaggedShort", "1 2\n3\n",
                 "line 2: row has 1 element, expected 2 as in the first row"},
        Rejected{"RaggedLong", "1\n\n2 3\n",
                 "line 3: row has 2 elements, expected 1 as in the first row"},
        Rejected{"Empty", "", "no matrix in the input"},
        Rejected{"OnlyComments", "# nothing\n\n  \n", "no matrix in the input"}),
    [](const testing::TestParamInfo<Rejected>& info) { return info.param.name; });

// The lower text may not exceed the bound and the upper text may not fall short of it. The double
// 1.0 / 3 is about 0.33333333333333331, so 0.3333333333333333 serves below it but the upper text
// has to end in 32. Values with a short exact decimal, such as 0.25, are not widened, and -0 is
// written as 0.
TEST(MatrixTextTest, IntervalsAreWrittenOutward) {
  EXPECT_EQ(RoundTripIntervalText(Interval(0.25, 2)), "[0.25; 2]");
  EXPECT_EQ(RoundTripIntervalText(Interval(-kInf, kInf)), "[-inf; inf]");
  EXPECT_EQ(RoundTripIntervalText(Interval(-0.0, 0.0)), "[0; 0]");
  EXPECT_EQ(RoundTripIntervalText(Interval(1.0 / 3)), "[0.3333333333333333; 0.33333333333333332]");
  EXPECT_EQ(RoundTripIntervalText(Interval(0.1)), "[0.1; 0.10000000000000001]");
  // Without outward rounding both bounds get the same short text, which here lies below the
  // double: it identifies the value but no longer encloses it.
  MatrixTextOptions nearest;
  nearest.Outward = false;
  EXPECT_EQ(RoundTripIntervalText(Interval(1.0 / 3), nearest),
            "[0.3333333333333333; 0.3333333333333333]");
  // Hexadecimal digits represent a double exactly, so nothing is widened, not even for the least
  // subnormal.
  MatrixTextOptions hex;
  hex.Hex = true;
  EXPECT_EQ(RoundTripIntervalText(Interval(-kLeast, 3), hex),
            "[-0x0.0000000000001p-1022; 0x1.8p+1]");
}

TEST(MatrixTextTest, WrittenMatrixReadsBackEnclosedOrBitForBit) {
  IntervalMatrix a(2, 3);
  // Chosen for their different text forms: inexact decimals, a subnormal, the largest double, an
  // infinity and an integer. Index k runs through the 2 x 3 matrix by rows, so k = 4 is row 1,
  // column 1.
  const double values[] = {0.1, 1.0 / 3, -2.5e-310, 1.7976931348623157e308, -kInf, 7};
  for (int k = 0; k < 6; ++k) {
    const double v = values[k];
    // The upper bound is the next double, which for the largest double is infinity. Minus infinity
    // gets 0 instead, as its next double would be the most negative finite one.
    a.Row(k / 3)[k % 3] = std::isinf(v) ? Interval(v, 0) : Interval(v, std::nextafter(v, kInf));
  }
  std::string text;
  AppendMatrix(text, a);
  EXPECT_EQ(text.substr(0, text.find('\n')),
            "[0.1; 0.10000000000000002] [0.3333333333333333; 0.33333333333333338] "
            "[-2.50000000000002e-310; -2.49999999999996e-310]");
  // A decimal bound reads back as its double or one unit in the last place outward.
  const IntervalMatrix back = ReadMatrix(text);
  ASSERT_EQ(back.RowSize(), 2);
  ASSERT_EQ(back.ColSize(), 3);
  for (int k = 0; k < 6; ++k) {
    const Interval& x = a.At(k / 3, k % 3);
    const Interval& y = back.At(k / 3, k % 3);
    // Writing already moved the text outward, and reading encloses that text again. The lower
    // bound 0.1 is written as "0.1", which is below the double, and so reads back one double
    // lower; 7 is exact and returns as itself. For an infinite bound nextafter gives the same
    // infinity, so both alternatives agree.
    EXPECT_TRUE(y.LBound == x.LBound || y.LBound == std::nextafter(x.LBound, -kInf)) << k;
    EXPECT_TRUE(y.UBound == x.UBound || y.UBound == std::nextafter(x.UBound, kInf)) << k;
  }

  MatrixTextOptions hex;
  hex.Hex = true;
  std::string hex_text;
  AppendMatrix(hex_text, a, hex);
  const IntervalMatrix exact = ReadMatrix(hex_text);
  for (int k = 0; k < 6; ++k) {
    // No tolerance here: the hexadecimal form loses nothing in either direction.
    EXPECT_EQ(exact.At(k / 3, k % 3).LBound, a.At(k / 3, k % 3).LBound) << k;
    EXPECT_EQ(exact.At(k / 3, k % 3).UBound, a.At(k / 3, k % 3).UBound) << k;
  }

  std::string lower;
  // With both options off, the lower bounds are written as plain decimals without brackets, one
  // line per row.
  AppendLowerBounds(lower, a, MatrixTextOptions{false, false});
  EXPECT_EQ(lower, "0.1 0.3333333333333333 -2.5e-310\n1.7976931348623157e+308 -inf 7\n");
}

// Texts of a megabyte and more are read in two parts at once. A large text of exact
// hexadecimal bounds, with comments and blank lines, reads bit for bit, and a defect
// anywhere is named by the line a reading from the top meets first.
class MatrixTextLargeTest : public testing::Test {
 protected:
  // 12000 rows of 8 give 96000 elements, enough to pass the size that ReadsEveryBoundExactly
  // asserts.
  static constexpr int kRows = 12000;
  static constexpr int kCols = 8;

  static Interval Element(int i, int j) {
    // The running index minus 40000.5 goes from -40000.5 to 55998.5, so both signs occur and the
    // half keeps the value from being zero. The power of two cycles from -20 to 19 and scales
    // exactly. Element(5000, 0), for instance, is -0.5 * 2^-20.
    const double lower =
        std::ldexp(static_cast<double>(i * kCols + j) - 40000.5, (i + j) % 40 - 20);
    // The bounds are neighbouring doubles, so an error of a single step in either one shows.
    return Interval(lower, std::nextafter(lower, kInf));
  }

  // The text, one line per entry of lines (a row of elements, or a comment or blank line).
  static std::string Text(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
      // The newline after each entry makes entry k line k + 1 of the text, which the expected
      // messages rely on.
      text += line + "\n";
    }
    return text;
  }

  static std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    for (int i = 0; i < kRows; ++i) {
      // Adds two lines before rows 7, 1007 and so on up to 11007, so line numbers drift away from
      // row numbers and a reader that counted rows would report the wrong line.
      if (i % 1000 == 7) {
        lines.push_back("# a comment");
        lines.push_back("");
      }
      std::string row;
      for (int j = 0; j < kCols; ++j) {
        if (j > 0) {
          row += ' ';
        }
        row += RoundTripIntervalText(Element(i, j), MatrixTextOptions{.Hex = true});
      }
      lines.push_back(row);
    }
    return lines;
  }

  // The 1-based number of the first line that starts past the middle of text.
  static std::size_t FirstLinePastMiddle(const std::vector<std::string>& lines) {
    const std::size_t middle = Text(lines).size() / 2;
    std::size_t start = 0;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      // start is the offset of line k + 1, tested before the line's own length is added. For lines
      // "ab", "cd" and "ef" the text has 9 characters and middle is 4; the starts are 0, 3 and 6,
      // so the result is 3. A line starting exactly at the middle is passed over.
      if (start > middle) {
        return k + 1;
      }
      start += lines[k].size() + 1;
    }
    return lines.size();
  }

  static std::string Message(const std::vector<std::string>& lines) {
    try {
      ReadMatrix(Text(lines));
    } catch (const TextError& error) {
      return error.what();
    }
    // Returned as text, so that a damaged matrix which is accepted fails the caller's comparison
    // with a readable result.
    return "no error";
  }
};

TEST_F(MatrixTextLargeTest, ReadsEveryBoundExactly) {
  const std::string text = Text(Lines());
  // Guards the premise of the test: more than 2 MiB of text leaves over a mebibyte for each half.
  ASSERT_GT(text.size(), std::size_t{1} << 21);
  const IntervalMatrix a = ReadMatrix(text);
  ASSERT_EQ(a.RowSize(), kRows);
  ASSERT_EQ(a.ColSize(), kCols);
  for (int i = 0; i < kRows; ++i) {
    for (int j = 0; j < kCols; ++j) {
      // Asserted so that the test stops at the first wrong element instead of reporting up to
      // 192000 bounds.
      ASSERT_EQ(a.At(i, j).LBound, Element(i, j).LBound) << i << "," << j;
      ASSERT_EQ(a.At(i, j).UBound, Element(i, j).UBound) << i << "," << j;
    }
  }
  // The first half only comments: the columns come from the second half.
  std::vector<std::string> late(kRows, "# nothing yet");
  late.insert(late.end(), {"1 2 3", "4 5 6"});
  const IntervalMatrix b = ReadMatrix(Text(late));
  ASSERT_EQ(b.RowSize(), 2);
  ASSERT_EQ(b.ColSize(), 3);
  EXPECT_EQ(b.At(1, 2).LBound, 6);
}

TEST_F(MatrixTextLargeTest, NamesTheFirstDefectFromTheTop) {
  const std::vector<std::string> lines = Lines();
  const std::size_t middle = FirstLinePastMiddle(lines);
  const auto row_length = [](std::size_t line) {
    return "line " + std::to_string(line) + ": row has 9 elements, expected 8 as in the first row";
  };
  // Rows of nine elements from a line on: before the split, at the second part's first row
  // and after it.
  for (const std::size_t from : {middle - 2, middle - 1, middle, middle + 3}) {
    SCOPED_TRACE(from);
    std::vector<std::string> longer = lines;
    for (std::size_t k = from - 1; k < longer.size(); ++k) {
      // Appending to a blank line would turn it into a row of one element and change the message.
      if (!longer[k].empty() && longer[k][0] != '#') {
        longer[k] += " 1";
      }
    }
    EXPECT_EQ(Message(longer), row_length(from));
  }
  // A bad number in the second part, alone and after one in the first part; and one on the
  // second part's first row, whose row is also too long.
  std::vector<std::string> bad = lines;
  // Line numbers start at 1 and indices at 0, hence the - 1. The replacement still has eight
  // elements, so the unreadable number is its one defect.
  bad[middle + 10 - 1] = "x 1 2 3 4 5 6 7";
  EXPECT_EQ(Message(bad),
            "line " + std::to_string(middle + 10) + ", element 1: cannot read \"x\" as a number");
  // The bad line further down remains, so there are now two defects, and the upper one must be
  // reported even if the lower is found sooner.
  bad[100 - 1] = "y 1 2 3 4 5 6 7";
  EXPECT_EQ(Message(bad), "line 100, element 1: cannot read \"y\" as a number");
  std::vector<std::string> both = lines;
  // Nine elements with an unreadable first: the number is reported, not the length, because
  // reading from the left meets it before the row can be counted.
  both[middle - 1] = "z 1 2 3 4 5 6 7 8";
  EXPECT_EQ(Message(both),
            "line " + std::to_string(middle) + ", element 1: cannot read \"z\" as a number");
}

// The outward text of the largest double lies beyond it; it still reads back, enclosed.
TEST(MatrixTextTest, LargestDoubleBoundsReadBackEnclosed) {
  IntervalMatrix a(1, 2);
  a.Row(0)[0] = Interval(-kMax, kMax);
  a.Row(0)[1] = Interval(kMax, kMax);
  std::string text;
  AppendMatrix(text, a);
  // The largest double is about 1.79769313486231571e308, so its text ends in 57 when rounded down
  // and in 58 when rounded up. For the negative bound, down means away from zero, which gives 58
  // again.
  EXPECT_EQ(text,
            "[-1.7976931348623158e+308; 1.7976931348623158e+308] "
            "[1.7976931348623157e+308; 1.7976931348623158e+308]\n");
  const IntervalMatrix back = ReadMatrix(text);
  EXPECT_EQ(back.At(0, 0).LBound, -kInf);
  EXPECT_EQ(back.At(0, 0).UBound, kInf);
  // The text ending in 57 lies just below the largest double, so its enclosure starts one double
  // lower. The text ending in 58 lies above it, where the next bound available is infinity.
  EXPECT_EQ(back.At(0, 1).LBound, std::nextafter(kMax, 0.0));
  EXPECT_EQ(back.At(0, 1).UBound, kInf);
}

}  // namespace
}  // namespace velstrand
