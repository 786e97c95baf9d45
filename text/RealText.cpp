// RealText: fifteen-digit, shortest and hexadecimal texts of doubles, rounded in a direction.
#include "RealText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "text/DecimalSign.h"
#include "text/DirectedReading.h"

namespace velstrand {
namespace {

// The number mantissa * 10^exponent, where the mantissa has exactly `digits` decimal digits.
struct Decimal {
  std::uint64_t mantissa = 0;
  int exponent = 0;
  int digits = 0;
};

std::uint64_t PowerOfTen(int n) {
  std::uint64_t power = 1;
  for (int k = 0; k < n; ++k) {
    power *= 10;
  }
  return power;
}

// The decimal of `digits` significant digits (1 to 19) nearest to a > 0, ties to even.
Decimal NearestDecimal(double a, int digits) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer - 1, a,
                                    std::chars_format::scientific, digits - 1);
  *result.ptr = '\0';
  Decimal d;
  d.digits = digits;
  const char* p = buffer;
  for (; p != result.ptr && *p != 'e'; ++p) {
    if (*p != '.') {
      d.mantissa = d.mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
    }
  }
  d.exponent = std::atoi(p + 1) - (digits - 1);
  return d;
}

// The sign of d - a for a double a > 0, exactly: by DecimalSign where it applies, else d is
// read in both directions, and two equal readings mean that d is a double itself; otherwise
// a lies outside the two doubles around d.
int Compare(const Decimal& d, double a) {
  int sign = 0;
  if (DecimalSign(d.mantissa, d.exponent, a, sign)) {
    return sign;
  }
  const auto [down, up] = ReadDirected(std::to_string(d.mantissa), false, d.exponent);
  if (down == up) {
    return down < a ? -1 : (down > a ? 1 : 0);
  }
  return up <= a ? -1 : 1;
}

// The next decimal of the same number of digits away from zero (up) or toward zero.
Decimal Step(Decimal d, bool up) {
  const std::uint64_t low = PowerOfTen(d.digits - 1);
  if (up) {
    if (++d.mantissa == 10 * low) {
      d.mantissa = low;
      ++d.exponent;
    }
  } else if (d.mantissa == low) {
    d.mantissa = 10 * low - 1;
    --d.exponent;
  } else {
    --d.mantissa;
  }
  return d;
}

// The decimal of `digits` significant digits at or above a > 0 (away) or at or below it.
Decimal DirectedDecimal(double a, int digits, bool away) {
  Decimal d = NearestDecimal(a, digits);
  const int side = Compare(d, a);
  if (away && side < 0) {
    return Step(d, true);
  }
  if (!away && side > 0) {
    return Step(d, false);
  }
  return d;
}

// True when the magnitude of v is to be rounded away from zero.
bool RoundsAway(double v, TextRounding rounding) {
  return (rounding == TextRounding::Up) == (v > 0);
}

// The significant digits of d without trailing zeros, and the count of digits in front of
// the decimal point when the number is written 0.d1d2... * 10^point.
struct DigitText {
  std::string digits;
  int point = 0;
};

DigitText Digits(const Decimal& d) {
  DigitText text{std::to_string(d.mantissa), 0};
  text.point = d.exponent + static_cast<int>(text.digits.size());
  text.digits.erase(text.digits.find_last_not_of('0') + 1);
  return text;
}

// The general format of the fifteen-digit text: fixed for -3 <= point <= 15, else "dE-x".
std::string GeneralForm(bool negative, const DigitText& d, char separator) {
  const int count = static_cast<int>(d.digits.size());
  const int e = d.point;
  std::string text = negative ? "-" : "";
  if (e > 15 || e < -3) {
    text += d.digits[0];
    if (count > 1) {
      text += separator;
      text.append(d.digits, 1);
    }
    text += 'E';
    text += std::to_string(e - 1);
  } else if (e >= 1) {
    for (int k = 0; k < e; ++k) {
      text += k < count ? d.digits[k] : '0';
    }
    if (count > e) {
      text += separator;
      text.append(d.digits, static_cast<std::size_t>(e));
    }
  } else {
    text += '0';
    text += separator;
    text.append(static_cast<std::size_t>(-e), '0');
    text += d.digits;
  }
  return text;
}

// Fifteen digits rounded half up from the value rounded to nearest at eighteen digits.
DigitText NearestFifteen(double a) {
  const Decimal eighteen = NearestDecimal(a, 18);
  const std::uint64_t unit = 1000;  // the three digits beyond the fifteenth
  Decimal d{eighteen.mantissa / unit, eighteen.exponent + 3, 15};
  if (eighteen.mantissa % unit >= unit / 2) {
    d = Step(d, true);
  }
  return Digits(d);
}

// The form std::to_chars chooses for the shortest text: fixed or scientific with a signed
// exponent of at least two digits ("1e+300", "5e-324"), whichever is shorter, fixed on a tie.
std::string ShortestForm(bool negative, const DigitText& d) {
  const int count = static_cast<int>(d.digits.size());
  const int e = d.point;
  std::string fixed;
  if (e <= 0) {
    fixed.append("0.").append(static_cast<std::size_t>(-e), '0').append(d.digits);
  } else if (e >= count) {
    fixed.append(d.digits).append(static_cast<std::size_t>(e - count), '0');
  } else {
    fixed.append(d.digits, 0, static_cast<std::size_t>(e))
        .append(1, '.')
        .append(d.digits, static_cast<std::size_t>(e));
  }
  std::string scientific(1, d.digits[0]);
  if (count > 1) {
    scientific.append(1, '.').append(d.digits, 1);
  }
  const int x = e - 1;
  scientific.append(x < 0 ? "e-" : "e+");
  if (std::abs(x) < 10) {
    scientific.append(1, '0');
  }
  scientific.append(std::to_string(std::abs(x)));
  std::string text = negative ? "-" : "";
  text.append(scientific.size() < fixed.size() ? scientific : fixed);
  return text;
}

bool ReadsBackTo(const Decimal& d, double a) {
  const std::string text = std::to_string(d.mantissa) + "e" + std::to_string(d.exponent);
  double back = 0.0;
  std::from_chars(text.data(), text.data() + text.size(), back);
  return back == a;
}

}  // namespace

std::string RealText(double v, TextRounding rounding, const NumberFormat& format) {
  if (v == 0.0) {
    return "0";
  }
  if (std::isnan(v)) {
    return "NAN";
  }
  if (std::isinf(v)) {
    return v > 0 ? "INF" : "-INF";
  }
  const double a = std::fabs(v);
  const DigitText digits = rounding == TextRounding::Nearest
                               ? NearestFifteen(a)
                               : Digits(DirectedDecimal(a, 15, RoundsAway(v, rounding)));
  return GeneralForm(v < 0, digits, format.DecimalSeparator);
}

std::string IntervalText(const Interval& x, const NumberFormat& format) {
  std::string text = "[";
  text.append(RealText(x.LBound, TextRounding::Down, format));
  text.append("; ");
  text.append(RealText(x.UBound, TextRounding::Up, format));
  text.append("]");
  return text;
}

std::string ShortestText(double v, TextRounding rounding) {
  if (v == 0.0) {
    return "0";
  }
  if (std::isnan(v)) {
    return "nan";
  }
  if (std::isinf(v)) {
    return v > 0 ? "inf" : "-inf";
  }
  char buffer[32];
  const auto shortest = std::to_chars(buffer, buffer + sizeof buffer, v);
  if (rounding == TextRounding::Nearest) {
    return std::string(buffer, shortest.ptr);
  }
  // No decimal of fewer digits than the nearest shortest one reads back to v; from there on,
  // the decimal on the outward side reads back at the latest with 18 digits, as it then
  // lies within half a unit in the last place of v.
  std::string significant;
  for (const char* p = buffer; p != shortest.ptr && *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9') {
      significant += *p;
    }
  }
  significant.erase(0, significant.find_first_not_of('0'));
  significant.erase(significant.find_last_not_of('0') + 1);
  const double a = std::fabs(v);
  const bool away = RoundsAway(v, rounding);
  // std::to_chars writes large integers with all their digits; 17 always read back.
  Decimal d;
  for (int count = std::min(static_cast<int>(significant.size()), 17); count <= 19; ++count) {
    d = DirectedDecimal(a, count, away);
    if (ReadsBackTo(d, a)) {
      break;
    }
  }
  return ShortestForm(v < 0, Digits(d));
}

std::string HexText(double v) {
  if (std::isnan(v)) {
    return "nan";
  }
  if (std::isinf(v)) {
    return v > 0 ? "inf" : "-inf";
  }
  char buffer[40];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, std::fabs(v), std::chars_format::hex);
  return (std::signbit(v) ? "-0x" : "0x") + std::string(buffer, result.ptr);
}

}  // namespace velstrand
