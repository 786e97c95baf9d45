// NumberReader: a strict syntax check followed by one correctly rounded conversion.
#include "NumberReader.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>

namespace velstrand {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Exponents beyond this magnitude over- or underflow whatever the digits are; clamping
// keeps the arithmetic on them finite.
constexpr std::int64_t kExponentLimit = 100000;

}  // namespace

bool ReadNumber(std::string_view text, char separator, double& value) {
  std::size_t pos = 0;
  const std::size_t size = text.size();
  while (pos < size && text[pos] == ' ') {
    ++pos;
  }
  bool negative = false;
  if (pos < size && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }

  // The significant digits without the separator, and the decimal exponent of the last one.
  std::string digits;
  std::int64_t scale = 0;
  bool any_digit = false;
  while (pos < size && IsDigit(text[pos])) {
    digits += text[pos++];
    any_digit = true;
  }
  if (pos < size && text[pos] == separator) {
    ++pos;
    while (pos < size && IsDigit(text[pos])) {
      digits += text[pos++];
      --scale;
      any_digit = true;
    }
  }
  if (!any_digit) {
    return false;
  }

  std::int64_t exponent = 0;
  if (pos < size && (text[pos] == 'E' || text[pos] == 'e')) {
    ++pos;
    bool exponent_negative = false;
    if (pos < size && (text[pos] == '+' || text[pos] == '-')) {
      exponent_negative = text[pos] == '-';
      ++pos;
    }
    if (pos >= size || !IsDigit(text[pos])) {
      return false;
    }
    while (pos < size && IsDigit(text[pos])) {
      if (exponent < kExponentLimit) {
        exponent = exponent * 10 + (text[pos] - '0');
      }
      ++pos;
    }
    if (exponent_negative) {
      exponent = -exponent;
    }
  }
  while (pos < size && text[pos] == ' ') {
    ++pos;
  }
  if (pos != size) {
    return false;
  }

  const std::size_t first_nonzero = digits.find_first_not_of('0');
  if (first_nonzero == std::string::npos) {
    value = negative ? -0.0 : 0.0;
    return true;
  }
  digits.erase(0, first_nonzero);
  const std::size_t last_nonzero = digits.find_last_not_of('0');
  scale += static_cast<std::int64_t>(digits.size() - 1 - last_nonzero);
  digits.erase(last_nonzero + 1);

  // The value is 0.d1d2...dk * 10^order with d1 nonzero; the limit 1.7e308 is 0.17 * 10^309.
  const std::int64_t order = static_cast<std::int64_t>(digits.size()) + scale + exponent;
  if (order > 309 || (order == 309 && digits.compare("17") > 0)) {
    return false;
  }
  if (order < -400) {
    value = negative ? -0.0 : 0.0;
    return true;
  }

  std::string normal = negative ? "-" : "";
  normal += digits;
  normal += 'e';
  normal += std::to_string(scale + exponent);
  double result = 0.0;
  const auto [end, error] = std::from_chars(normal.data(), normal.data() + normal.size(), result);
  if (error == std::errc::result_out_of_range) {
    // Only an underflow is left here: the nearest double is a zero.
    result = negative ? -0.0 : 0.0;
  } else if (error != std::errc() || end != normal.data() + normal.size()) {
    return false;
  }
  value = result;
  return true;
}

}  // namespace velstrand
