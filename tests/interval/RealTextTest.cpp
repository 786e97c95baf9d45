// Tests of RealText: the fifteen-digit general format and the decimal separator.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <string>
#include <limits>

#include "interval/Interval.h"

namespace velstrand {
namespace {

struct TextCase {
  double value;
  const char* text;
};

class RealTextTest : public ::testing::TestWithParam<TextCase> {};

// The expected text with every character that may not appear in a test name spelled out.
std::string CaseName(const ::testing::TestParamInfo<TextCase>& info) {
  std::string name;
  for (const char c : std::string(info.param.text)) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      name += c;
    } else {
      name += c == '-' ? "Minus" : "Point";
    }
  }
  return name + "_" + std::to_string(info.index);
}

TEST_P(RealTextTest, WritesGeneralFormat) {
  EXPECT_EQ(RealText(GetParam().value), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, RealTextTest,
    ::testing::Values(
        TextCase{1.0, "1"}, TextCase{2.5, "2.5"}, TextCase{100.0, "100"},
        TextCase{0.05, "0.05"}, TextCase{1.0 / 3.0, "0.333333333333333"},
        TextCase{2.0 / 3.0, "0.666666666666667"}, TextCase{0.0001, "0.0001"},
        TextCase{0.00001, "1E-5"}, TextCase{1.5e-7, "1.5E-7"},
        TextCase{1e14, "100000000000000"}, TextCase{1e15, "1E15"},
        TextCase{-2.5e20, "-2.5E20"},
        TextCase{std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324"},
        TextCase{-0.0, "0"}, TextCase{0.0, "0"}, TextCase{Infinity, "INF"},
        TextCase{-Infinity, "-INF"}, TextCase{std::numeric_limits<double>::quiet_NaN(), "NAN"},
        // Fifteen nines carry into the next power of ten, which may change the form.
        TextCase{999999999999999.9, "1E15"}, TextCase{0.99999999999999999, "1"},
        TextCase{0.000099999999999999999, "0.0001"}, TextCase{123456.789, "123456.789"},
        TextCase{-0.001234, "-0.001234"}, TextCase{1.7976931348623157e308, "1.79769313486232E308"},
        TextCase{1.0842021724855044e-19, "1.0842021724855E-19"}),
    CaseName);

TEST(RealText, UsesDecimalSeparatorSetting) {
  SetDecimalSeparator(',');
  EXPECT_EQ(RealText(2.5), "2,5");
  EXPECT_EQ(RealText(1.5e-7), "1,5E-7");
  EXPECT_EQ(Interval(0.5, 1.5).ToString(), "[0,5; 1,5]");
  SetDecimalSeparator('.');
  EXPECT_EQ(RealText(2.5), "2.5");
}

}  // namespace
}  // namespace velstrand
