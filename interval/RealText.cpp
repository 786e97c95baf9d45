// RealText: fifteen-digit general format of doubles with a settable decimal separator.
#include "RealText.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace velstrand {
namespace {

std::atomic<char> decimal_separator{'.'};

}  // namespace

void SetDecimalSeparator(char separator) { decimal_separator.store(separator); }

char DecimalSeparator() { return decimal_separator.load(); }

std::string RealText(double v) {
  if (v == 0.0) {
    return "0";
  }
  if (std::isnan(v)) {
    return "NAN";
  }
  if (std::isinf(v)) {
    return v > 0 ? "INF" : "-INF";
  }

  // Eighteen significant digits, correctly rounded to nearest: d.ddddddddddddddddde[+-]x.
  char buffer[64];
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, std::fabs(v), std::chars_format::scientific, 17);
  (void)ec;
  *end = '\0';
  char digits[18];
  digits[0] = buffer[0];
  for (int k = 1; k < 18; ++k) {
    digits[k] = buffer[k + 1];
  }
  const char* exponent_text = buffer + 20;  // after "d." and 17 digits and 'e'
  int exponent = std::atoi(exponent_text);  // |v| = d.ddd * 10^exponent

  // Round half up to fifteen digits.
  int kept[16];
  for (int k = 0; k < 15; ++k) {
    kept[k] = digits[k] - '0';
  }
  if (digits[15] >= '5') {
    int k = 14;
    while (k >= 0 && kept[k] == 9) {
      kept[k] = 0;
      --k;
    }
    if (k >= 0) {
      ++kept[k];
    } else {
      kept[0] = 1;  // fifteen nines became 10^15 times the old unit
      ++exponent;
    }
  }
  int count = 15;
  while (count > 1 && kept[count - 1] == 0) {
    --count;
  }

  const int e = exponent + 1;  // digits in front of the decimal point: 0.d1d2... * 10^e
  const char separator = DecimalSeparator();
  std::string text;
  if (v < 0) {
    text += '-';
  }
  if (e > 15 || e < -3) {
    text += static_cast<char>('0' + kept[0]);
    if (count > 1) {
      text += separator;
      for (int k = 1; k < count; ++k) {
        text += static_cast<char>('0' + kept[k]);
      }
    }
    text += 'E';
    text += std::to_string(e - 1);
  } else if (e >= 1) {
    for (int k = 0; k < e; ++k) {
      text += static_cast<char>('0' + (k < count ? kept[k] : 0));
    }
    if (count > e) {
      text += separator;
      for (int k = e; k < count; ++k) {
        text += static_cast<char>('0' + kept[k]);
      }
    }
  } else {
    text += '0';
    text += separator;
    text.append(static_cast<size_t>(-e), '0');
    for (int k = 0; k < count; ++k) {
      text += static_cast<char>('0' + kept[k]);
    }
  }
  return text;
}

}  // namespace velstrand
