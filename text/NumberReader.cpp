// NumberReader: a strict syntax check, then the number read in both rounding directions.
#include "NumberReader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <velstrand/interval/Rounding.h>
#include <velstrand/text/DirectedReading.h>
#include <velstrand/text/NumbersInState.h>
#include <velstrand/text/ShortDecimal.h>

namespace velstrand {
namespace {

// Exponents are clamped here: far beyond any double, yet the sums with the count of digits
// stay well inside 64 bits.
constexpr std::int64_t kExponentLimit = 1'000'000'000'000'000;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) {
    return false;
  }
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (Lower(text[k]) != word[k]) {
      return false;
    }
  }
  return true;
}

// The magnitude of a number written as significant digits and a power of its base.
struct Magnitude {
  bool Hex = false;
  std::string Digits;      // without leading and trailing zeros; empty for zero
  std::int64_t Scale = 0;  // value = digits * base^scale, base 10 or 2
};

// Reads digits [separator digits] from pos; each digit after the separator lowers the scale
// by one decimal or four binary places. False when there is no digit at all.
bool ReadDigits(std::string_view text, std::size_t& pos, char separator, bool hex, Magnitude& m) {
  const auto is_digit = hex ? IsHexDigit : IsDigit;
  const std::int64_t place = hex ? 4 : 1;
  bool any = false;
  while (pos < text.size() && is_digit(text[pos])) {
    m.Digits += text[pos++];
    any = true;
  }
  if (pos < text.size() && text[pos] == separator) {
    ++pos;
    while (pos < text.size() && is_digit(text[pos])) {
      m.Digits += text[pos++];
      m.Scale -= place;
      any = true;
    }
  }
  return any;
}

// Reads an exponent's optional sign and digits from pos into m.scale, clamped.
bool ReadExponent(std::string_view text, std::size_t& pos, Magnitude& m) {
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  if (pos >= text.size() || !IsDigit(text[pos])) {
    return false;
  }
  std::int64_t exponent = 0;
  while (pos < text.size() && IsDigit(text[pos])) {
    exponent = std::min(exponent * 10 + (text[pos] - '0'), kExponentLimit);
    ++pos;
  }
  m.Scale += negative ? -exponent : exponent;
  return true;
}

enum class Parsed { Number, Infinity, NaN, Bad };

Parsed Parse(std::string_view text, char separator, bool& negative, Magnitude& m) {
  std::size_t pos = 0;
  std::size_t end = text.size();
  while (pos < end && text[pos] == ' ') {
    ++pos;
  }
  while (end > pos && text[end - 1] == ' ') {
    --end;
  }
  text = text.substr(0, end);
  if (pos < end && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  const std::string_view rest = text.substr(pos);
  if (EqualsIgnoringCase(rest, "inf") || EqualsIgnoringCase(rest, "infinity")) {
    return Parsed::Infinity;
  }
  if (EqualsIgnoringCase(rest, "nan")) {
    return Parsed::NaN;
  }
  m.Hex = rest.size() > 2 && rest[0] == '0' && Lower(rest[1]) == 'x';
  if (m.Hex) {
    pos += 2;
  }
  if (!ReadDigits(text, pos, separator, m.Hex, m)) {
    return Parsed::Bad;
  }
  const char exponent_mark = m.Hex ? 'p' : 'e';
  if (pos < end && Lower(text[pos]) == exponent_mark) {
    ++pos;
    if (!ReadExponent(text, pos, m)) {
      return Parsed::Bad;
    }
  }
  return pos == end ? Parsed::Number : Parsed::Bad;
}

// The enclosure of a decimal of up to 19 digits with a scale ReadShortDecimal takes, exactly
// from 128-bit integers; false outside these limits.
bool EncloseQuickly(const Magnitude& m, Interval& enclosure) {
  if (m.Hex || m.Digits.size() > 19) {
    return false;
  }
  std::uint64_t n = 0;
  for (const char c : m.Digits) {
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  ShortDecimalDoubles around;
  if (m.Scale < -kShortDecimalScale || m.Scale > kShortDecimalScale ||
      !ReadShortDecimal(n, static_cast<int>(m.Scale), around)) {
    return false;
  }
  enclosure = Interval(around.Down, around.Up);
  return true;
}

// A plain decimal, [sign] digits [separator digits] [exponent] with at least one digit and
// nothing around it, of at most 19 significant digits and a scale that ReadShortDecimal
// takes: its enclosure straight from the text, without the digit string of the general
// reader. False, leaving reading alone, for every other text, which that reader then takes
// (it reads these texts to the same enclosure).
bool ReadPlainDecimal(std::string_view text, char separator, NumberReading& reading) {
  const char* p = text.data();
  const char* const end = p + text.size();
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) {
    negative = *p++ == '-';
  }
  // Leading zeros are skipped, then every digit counts: beyond 19 of them n wraps around,
  // and the text is left to the general reader.
  const char* const first = p;
  while (p != end && *p == '0') {
    ++p;
  }
  std::uint64_t n = 0;
  const char* const integer = p;
  for (; p != end && IsDigit(*p); ++p) {
    n = n * 10 + static_cast<std::uint64_t>(*p - '0');
  }
  std::ptrdiff_t significant = p - integer;
  bool any = p != first;
  int scale = 0;
  if (p != end && *p == separator) {
    const char* const fraction = ++p;
    if (n == 0) {
      while (p != end && *p == '0') {
        ++p;
      }
    }
    const char* const digits = p;
    for (; p != end && IsDigit(*p); ++p) {
      n = n * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    significant += p - digits;
    if (p - fraction > 10'000) {
      return false;
    }
    scale = -static_cast<int>(p - fraction);
    any = any || p != fraction;
  }
  if (!any || significant > 19) {
    return false;
  }
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negative_exponent = false;
    if (p != end && (*p == '+' || *p == '-')) {
      negative_exponent = *p++ == '-';
    }
    if (p == end || !IsDigit(*p)) {
      return false;
    }
    int exponent = 0;
    for (; p != end && IsDigit(*p); ++p) {
      if (exponent > 10'000) {
        return false;
      }
      exponent = exponent * 10 + (*p - '0');
    }
    scale += negative_exponent ? -exponent : exponent;
  }
  if (p != end) {
    return false;
  }
  if (n == 0) {
    reading.Enclosure = Interval(negative ? -0.0 : 0.0);
    return true;
  }
  for (; n % 10 == 0; n /= 10) {
    ++scale;
  }
  ShortDecimalDoubles around;
  if (!ReadShortDecimal(n, scale, around)) {
    return false;
  }
  reading.Enclosure =
      negative ? Interval(-around.Up, -around.Down) : Interval(around.Down, around.Up);
  return true;
}

// The enclosure of a magnitude with at least one non-zero digit, or TooLarge.
NumberReading Enclose(Magnitude& m) {
  const std::size_t first = m.Digits.find_first_not_of('0');
  m.Digits.erase(0, first);
  const std::size_t last = m.Digits.find_last_not_of('0');
  m.Scale += static_cast<std::int64_t>((m.Digits.size() - 1 - last) * (m.Hex ? 4 : 1));
  m.Digits.erase(last + 1);

  // The value lies in [base^(order-1), base^order) for decimals, [2^(order-4), 2^order) for
  // hexadecimal digits: far outside the doubles, the answer needs no reading.
  const std::int64_t width = static_cast<std::int64_t>(m.Digits.size()) * (m.Hex ? 4 : 1);
  const std::int64_t order = width + m.Scale;
  const std::int64_t too_large = m.Hex ? 1030 : 310;
  const std::int64_t below_subnormals = m.Hex ? -1080 : -330;
  NumberReading reading;
  if (EncloseQuickly(m, reading.Enclosure)) {
    return reading;
  }
  if (order > too_large) {
    reading.Error = NumberError::TooLarge;
    return reading;
  }
  if (order < below_subnormals) {
    reading.Enclosure = Interval(0.0, std::numeric_limits<double>::denorm_min());
    return reading;
  }
  const DirectedDoubles around = ReadDirected(m.Digits, m.Hex, m.Scale);
  if (around.Up == Infinity) {
    reading.Error = NumberError::TooLarge;
    if (around.Nearest != Infinity) {
      reading.NearestIsLargest = true;
      reading.Enclosure = Interval(around.Down, Infinity);
    }
    return reading;
  }
  reading.Enclosure = Interval(around.Down, around.Up);
  return reading;
}

NumberReading ReadWith(std::string_view text, char separator) {
  bool negative = false;
  Magnitude m;
  NumberReading reading;
  switch (Parse(text, separator, negative, m)) {
    case Parsed::Bad:
      reading.Error = text.find_first_not_of(' ') == std::string_view::npos ? NumberError::Empty
                                                                            : NumberError::Syntax;
      return reading;
    case Parsed::NaN:
      reading.Error = NumberError::NotANumber;
      return reading;
    case Parsed::Infinity:
      reading.Enclosure = Interval(negative ? -Infinity : Infinity);
      return reading;
    case Parsed::Number:
      break;
  }
  if (m.Digits.find_first_not_of('0') == std::string::npos) {
    reading.Enclosure = Interval(negative ? -0.0 : 0.0);
    return reading;
  }
  reading = Enclose(m);
  if ((reading.Ok() || reading.NearestIsLargest) && negative) {
    reading.Enclosure = Interval(-reading.Enclosure.UBound, -reading.Enclosure.LBound);
  }
  return reading;
}

// A number's magnitude exactly, as 0.d1 d2 d3 ... * base^order with digits d1 != 0 and no
// trailing zeros (no digits for zero).
struct Exact {
  bool Negative = false;
  int Base = 10;
  std::string Digits;
  std::int64_t Order = 0;
};

void Normalize(Exact& x, std::int64_t scale) {
  const std::size_t first = x.Digits.find_first_not_of('0');
  if (first == std::string::npos) {
    x.Digits.clear();
    x.Order = 0;
    return;
  }
  x.Digits.erase(0, first);
  const std::size_t last = x.Digits.find_last_not_of('0');
  scale += static_cast<std::int64_t>(x.Digits.size() - 1 - last);
  x.Digits.erase(last + 1);
  x.Order = static_cast<std::int64_t>(x.Digits.size()) + scale;
}

// The number in text, a decimal in base 10 and a hexadecimal literal in base 2; false for
// anything but a finite number.
bool ExactOf(std::string_view text, char separator, Exact& x) {
  Magnitude m;
  if (Parse(text, separator, x.Negative, m) != Parsed::Number) {
    return false;
  }
  if (!m.Hex) {
    x.Digits = std::move(m.Digits);
    Normalize(x, m.Scale);
    return true;
  }
  x.Base = 2;
  for (const char c : m.Digits) {
    const int v = IsDigit(c) ? c - '0' : Lower(c) - 'a' + 10;
    for (int bit = 3; bit >= 0; --bit) {
      x.Digits += static_cast<char>('0' + ((v >> bit) & 1));
    }
  }
  Normalize(x, m.Scale);
  return true;
}

// x * factor for a natural number held in base-10^9 limbs, least significant first.
void MultiplyBy(std::vector<std::uint32_t>& x, std::uint32_t factor, std::uint32_t add = 0) {
  std::uint64_t carry = add;
  for (std::uint32_t& limb : x) {
    const std::uint64_t product = static_cast<std::uint64_t>(limb) * factor + carry;
    limb = static_cast<std::uint32_t>(product % 1'000'000'000);
    carry = product / 1'000'000'000;
  }
  while (carry != 0) {
    x.push_back(static_cast<std::uint32_t>(carry % 1'000'000'000));
    carry /= 1'000'000'000;
  }
}

// A base-2 magnitude in base 10: bits * 2^t is bits * 2^t when t >= 0, else
// (bits * 5^-t) * 10^t, so its decimal digits are those of a natural number.
Exact ToDecimal(const Exact& binary) {
  std::vector<std::uint32_t> n;
  for (const char bit : binary.Digits) {
    MultiplyBy(n, 2, static_cast<std::uint32_t>(bit - '0'));
  }
  std::int64_t t = binary.Order - static_cast<std::int64_t>(binary.Digits.size());
  const std::int64_t scale = std::min<std::int64_t>(t, 0);
  for (; t > 0; --t) {
    MultiplyBy(n, 2);
  }
  for (; t < 0; ++t) {
    MultiplyBy(n, 5);
  }
  Exact decimal;
  decimal.Negative = binary.Negative;
  for (std::size_t k = n.size(); k-- > 0;) {
    const std::string limb = std::to_string(n[k]);
    decimal.Digits += k + 1 == n.size() ? limb : std::string(9 - limb.size(), '0') + limb;
  }
  Normalize(decimal, scale);
  return decimal;
}

// The sign of |x| - |y| for magnitudes in the same base.
int CompareMagnitudes(const Exact& x, const Exact& y) {
  if (x.Digits.empty() || y.Digits.empty()) {
    return x.Digits.empty() ? (y.Digits.empty() ? 0 : -1) : 1;
  }
  if (x.Order != y.Order) {
    return x.Order < y.Order ? -1 : 1;
  }
  const int c = x.Digits.compare(y.Digits);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

NumberReading ReadNumber(std::string_view text, const NumberFormat& format) {
  const FloatStateGuard state;
  return ReadNumberInState(text, format);
}

NumberReading ReadNumberInState(std::string_view text, const NumberFormat& format) {
  NumberReading reading;
  if (ReadPlainDecimal(text, format.DecimalSeparator, reading)) {
    return reading;
  }
  reading = ReadWith(text, format.DecimalSeparator);
  const char separator = format.DecimalSeparator;
  if (reading.Error == NumberError::Syntax && (separator == '.' || separator == ',')) {
    const char other = separator == '.' ? ',' : '.';
    if (text.find(other) != std::string_view::npos && ReadWith(text, other).Ok()) {
      reading.Error = NumberError::OtherSeparator;
    }
  }
  return reading;
}

bool LowerAboveUpper(std::string_view lower, const Interval& lower_enclosure,
                     std::string_view upper, const Interval& upper_enclosure,
                     const NumberFormat& format) {
  // A double read exactly sits at its bound, a number between two doubles just above the
  // lower one; the enclosures order the numbers unless both are in the same gap.
  const bool lower_exact = lower_enclosure.LBound == lower_enclosure.UBound;
  const bool upper_exact = upper_enclosure.LBound == upper_enclosure.UBound;
  if (lower_enclosure.LBound != upper_enclosure.LBound) {
    return lower_enclosure.LBound > upper_enclosure.LBound;
  }
  if (lower_exact || upper_exact || lower_enclosure.UBound != upper_enclosure.UBound) {
    return !lower_exact && upper_exact;
  }
  Exact x;
  Exact y;
  if (!ExactOf(lower, format.DecimalSeparator, x) || !ExactOf(upper, format.DecimalSeparator, y)) {
    return false;
  }
  if (x.Base != y.Base) {
    x = x.Base == 2 ? ToDecimal(x) : x;
    y = y.Base == 2 ? ToDecimal(y) : y;
  }
  // Two numbers in one gap between doubles have the same sign.
  const int c = CompareMagnitudes(x, y);
  return x.Negative ? c < 0 : c > 0;
}

}  // namespace velstrand
