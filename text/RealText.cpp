// RealText: fifteen-digit, shortest and hexadecimal texts of doubles, rounded in a direction.
#include "RealText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <velstrand/interval/Rounding.h>
#include <velstrand/text/DecimalSign.h>
#include <velstrand/text/DirectedReading.h>
#include <velstrand/text/NumbersInState.h>
#include <velstrand/text/OutwardDecimal.h>

namespace velstrand {
namespace {

// The number mantissa * 10^exponent, where the mantissa has exactly `digits` decimal digits.
struct Decimal {
  std::uint64_t Mantissa = 0;
  int Exponent = 0;
  int Digits = 0;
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
  d.Digits = digits;
  const char* p = buffer;
  for (; p != result.ptr && *p != 'e'; ++p) {
    if (*p != '.') {
      d.Mantissa = d.Mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
    }
  }
  d.Exponent = std::atoi(p + 1) - (digits - 1);
  return d;
}

// The sign of d - a for a double a > 0, exactly: by DecimalSign where it applies, else d is
// read in both directions, and two equal readings mean that d is a double itself; otherwise
// a lies outside the two doubles around d.
int Compare(const Decimal& d, double a) {
  int sign = 0;
  if (DecimalSign(d.Mantissa, d.Exponent, a, sign)) {
    return sign;
  }
  const DirectedDoubles around = ReadDirected(std::to_string(d.Mantissa), false, d.Exponent);
  const double down = around.Down;
  const double up = around.Up;
  if (down == up) {
    return down < a ? -1 : (down > a ? 1 : 0);
  }
  return up <= a ? -1 : 1;
}

// The next decimal of the same number of digits away from zero (up) or toward zero.
Decimal Step(Decimal d, bool up) {
  const std::uint64_t low = PowerOfTen(d.Digits - 1);
  if (up) {
    if (++d.Mantissa == 10 * low) {
      d.Mantissa = low;
      ++d.Exponent;
    }
  } else if (d.Mantissa == low) {
    d.Mantissa = 10 * low - 1;
    --d.Exponent;
  } else {
    --d.Mantissa;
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
  std::string Digits;
  int Point = 0;
};

DigitText Digits(const Decimal& d) {
  DigitText text{std::to_string(d.Mantissa), 0};
  text.Point = d.Exponent + static_cast<int>(text.Digits.size());
  text.Digits.erase(text.Digits.find_last_not_of('0') + 1);
  return text;
}

// The general format of the fifteen-digit text: fixed for -3 <= point <= 15, else "dE-x".
std::string GeneralForm(bool negative, const DigitText& d, char separator) {
  const int count = static_cast<int>(d.Digits.size());
  const int e = d.Point;
  std::string text = negative ? "-" : "";
  if (e > 15 || e < -3) {
    text += d.Digits[0];
    if (count > 1) {
      text += separator;
      text.append(d.Digits, 1);
    }
    text += 'E';
    text += std::to_string(e - 1);
  } else if (e >= 1) {
    for (int k = 0; k < e; ++k) {
      text += k < count ? d.Digits[k] : '0';
    }
    if (count > e) {
      text += separator;
      text.append(d.Digits, static_cast<std::size_t>(e));
    }
  } else {
    text += '0';
    text += separator;
    text.append(static_cast<std::size_t>(-e), '0');
    text += d.Digits;
  }
  return text;
}

// Fifteen digits rounded half up from the value rounded to nearest at eighteen digits.
DigitText NearestFifteen(double a) {
  const Decimal eighteen = NearestDecimal(a, 18);
  const std::uint64_t unit = 1000;  // the three digits beyond the fifteenth
  Decimal d{eighteen.Mantissa / unit, eighteen.Exponent + 3, 15};
  if (eighteen.Mantissa % unit >= unit / 2) {
    d = Step(d, true);
  }
  return Digits(d);
}

// The count of decimal digits of x.
int DigitCount(std::uint64_t x) {
  int count = 1;
  for (; x >= 10; x /= 10) {
    ++count;
  }
  return count;
}

// Writes the form std::to_chars chooses for the shortest text of d, with a minus sign when
// negative: fixed or scientific with a signed exponent of at least two digits ("1e+300",
// "5e-324"), whichever is shorter, fixed on a tie. Returns the end of the text.
char* WriteShortestForm(char* out, bool negative, const Decimal& d) {
  char digits[24];
  const char* const digits_end = std::to_chars(digits, digits + sizeof digits, d.Mantissa).ptr;
  const int point = d.Exponent + static_cast<int>(digits_end - digits);
  int count = static_cast<int>(digits_end - digits);
  while (count > 1 && digits[count - 1] == '0') {
    --count;
  }
  int fixed_size = 0;
  if (point <= 0) {
    fixed_size = 2 - point + count;
  } else if (point >= count) {
    fixed_size = point;
  } else {
    fixed_size = count + 1;
  }
  const int x = point - 1;
  const int exponent_digits = std::max(2, DigitCount(static_cast<std::uint64_t>(std::abs(x))));
  const int scientific_size = 1 + (count > 1 ? count : 0) + 2 + exponent_digits;
  if (negative) {
    *out++ = '-';
  }
  if (scientific_size < fixed_size) {
    *out++ = digits[0];
    if (count > 1) {
      *out++ = '.';
      out = std::copy(digits + 1, digits + count, out);
    }
    *out++ = 'e';
    *out++ = x < 0 ? '-' : '+';
    if (std::abs(x) < 10) {
      *out++ = '0';
    }
    return std::to_chars(out, out + 8, std::abs(x)).ptr;
  }
  if (point <= 0) {
    *out++ = '0';
    *out++ = '.';
    out = std::fill_n(out, -point, '0');
    return std::copy(digits, digits + count, out);
  }
  if (point >= count) {
    out = std::copy(digits, digits + count, out);
    return std::fill_n(out, point - count, '0');
  }
  out = std::copy(digits, digits + point, out);
  *out++ = '.';
  return std::copy(digits + point, digits + count, out);
}

bool ReadsBackTo(const Decimal& d, double a) {
  char text[48];
  char* end = std::to_chars(text, text + 24, d.Mantissa).ptr;
  *end++ = 'e';
  end = std::to_chars(end, text + sizeof text, d.Exponent).ptr;
  double back = 0.0;
  std::from_chars(text, end, back);
  return back == a;
}

// The decimal of the shortest text [first, last) of a > 0 that std::to_chars wrote, with
// trailing zeros dropped; false for more than 17 significant digits, which std::to_chars
// writes for some large integers although 17 read back.
bool ParseShortest(const char* first, const char* last, Decimal& d) {
  const char* p = first;
  int fraction = 0;
  int digits = 0;
  bool point = false;
  for (; p != last && *p != 'e'; ++p) {
    if (*p == '.') {
      point = true;
    } else if (*p >= '0' && *p <= '9') {
      if (++digits > 19) {
        return false;
      }
      d.Mantissa = d.Mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
      fraction += point ? 1 : 0;
    }
  }
  int exponent = 0;
  if (p != last) {
    std::from_chars(p + (p[1] == '+' ? 2 : 1), last, exponent);
  }
  d.Exponent = exponent - fraction;
  while (d.Mantissa % 10 == 0) {
    d.Mantissa /= 10;
    ++d.Exponent;
  }
  d.Digits = DigitCount(d.Mantissa);
  return d.Digits <= 17;
}

// The outward decimal from the shortest text [first, last) of a > 0 directly, when exact
// comparisons settle it: the shortest decimal s is the nearest of its digits to a, and
// either lies on the outward side or its next decimal outward reads back to a. That is the
// decimal OutwardBySearch finds; false, leaving d unset, when the comparisons do not apply.
// When they show that no decimal of the digits of s does, digits is raised past them, for
// the search to start there.
bool ShortestOutward(const char* first, const char* last, double a, bool away, Decimal& d,
                     int& digits) {
  Decimal s;
  int side = 0;
  if (!ParseShortest(first, last, s) || !DecimalSign(s.Mantissa, s.Exponent, a, side)) {
    return false;
  }
  if (side == 0) {
    d = s;
    return true;
  }
  // s is the nearest decimal of its digits when a lies strictly between s and the midpoint
  // to its neighbour on the other side of a.
  int middle = 0;
  if (side > 0) {
    if (s.Mantissa == PowerOfTen(s.Digits - 1) ||
        !DecimalSign(10 * s.Mantissa - 5, s.Exponent - 1, a, middle) || middle >= 0) {
      return false;
    }
  } else if (!DecimalSign(10 * s.Mantissa + 5, s.Exponent - 1, a, middle) || middle <= 0) {
    return false;
  }
  if ((side > 0) == away) {
    d = s;
    return true;
  }
  const Decimal next = Step(s, away);
  if (!ReadsBackTo(next, a)) {
    digits = s.Digits + 1;
    return false;
  }
  d = next;
  return true;
}

// The outward decimal of a > 0 by search: no decimal of fewer digits than the nearest
// shortest one [first, last) reads back to a; from there on (or from `from` digits, when no
// fewer read back either), the decimal on the outward side reads back at the latest with 18
// digits, as it then lies within half a unit in the last place of a.
Decimal OutwardBySearch(const char* first, const char* last, double a, bool away, int from) {
  int significant = 0;  // from the first to the last digit that is not zero
  int position = 0;
  int first_nonzero = -1;
  for (const char* p = first; p != last && *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9') {
      if (*p != '0') {
        if (first_nonzero < 0) {
          first_nonzero = position;
        }
        significant = position - first_nonzero + 1;
      }
      ++position;
    }
  }
  // std::to_chars writes large integers with all their digits; 17 always read back.
  Decimal d;
  for (int count = std::max(std::min(significant, 17), from); count <= 19; ++count) {
    d = DirectedDecimal(a, count, away);
    if (ReadsBackTo(d, a)) {
      break;
    }
  }
  return d;
}

}  // namespace

std::string RealText(double v, TextRounding rounding, const NumberFormat& format) {
  const FloatStateGuard state;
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

std::string FifteenDigitIntervalText(const Interval& x, const NumberFormat& format) {
  const FloatStateGuard state;
  std::string text = "[";
  text.append(RealText(x.LBound, TextRounding::Down, format));
  text.append("; ");
  text.append(RealText(x.UBound, TextRounding::Up, format));
  text.append("]");
  return text;
}

char* WriteShortestTextInState(char* out, double v, TextRounding rounding) {
  const auto put = [out](std::string_view text) {
    return std::copy(text.begin(), text.end(), out);
  };
  if (v == 0.0) {
    return put("0");
  }
  if (std::isnan(v)) {
    return put("nan");
  }
  if (std::isinf(v)) {
    return put(v > 0 ? "inf" : "-inf");
  }
  const double a = std::fabs(v);
  const bool away = RoundsAway(v, rounding);
  Decimal d;
  // Outward bounds of most magnitudes in integers; the others from the shortest text nearest
  // to them.
  if (rounding != TextRounding::Nearest && OutwardDecimal(a, away, d.Mantissa, d.Exponent)) {
    return WriteShortestForm(out, v < 0, d);
  }
  char buffer[32];
  const auto shortest = std::to_chars(buffer, buffer + sizeof buffer, v);
  if (rounding == TextRounding::Nearest) {
    return std::copy(buffer, shortest.ptr, out);
  }
  int from = 0;
  if (!ShortestOutward(buffer, shortest.ptr, a, away, d, from)) {
    d = OutwardBySearch(buffer, shortest.ptr, a, away, from);
  }
  return WriteShortestForm(out, v < 0, d);
}

char* WriteShortestText(char* out, double v, TextRounding rounding) {
  const FloatStateGuard state;
  return WriteShortestTextInState(out, v, rounding);
}

std::string ShortestText(double v, TextRounding rounding) {
  char buffer[kShortestTextSize];
  return std::string(buffer, WriteShortestText(buffer, v, rounding));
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
