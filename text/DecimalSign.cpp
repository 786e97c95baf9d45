// DecimalSign: error-free transformations for the comparison of a decimal with a double.
#include "DecimalSign.h"

#include <cmath>

namespace velstrand {
namespace {

int SignOf(double x) {
  return x > 0 ? 1 : (x < 0 ? -1 : 0);
}

template <typename T>
int Compare(T a, T b) {
  return a > b ? 1 : (a < b ? -1 : 0);
}

}  // namespace

bool DecimalSign(std::uint64_t n, int scale, double value, int& sign) {
  constexpr std::uint64_t kExactIntegers = 1ULL << 53;
  if (scale < -22 || scale > 22 || !(value >= 0) || value >= 0x1p127) {
    return false;
  }
  const int places = scale < 0 ? -scale : scale;
  double power = 1.0;
  unsigned __int128 exact_power = 1;
  for (int k = 0; k < places; ++k) {
    power *= 10.0;
    exact_power *= 10;
  }
  if (scale >= 0) {
    // The decimal is an integer: compare it with value in integers when value is one, else
    // as a double when it is one.
    const unsigned __int128 number = n * exact_power;
    if (number / exact_power != n) {
      return false;
    }
    if (value >= 0x1p53) {
      sign = Compare(number, static_cast<unsigned __int128>(value));
      return true;
    }
    if (number > kExactIntegers) {
      sign = 1;
      return true;
    }
    sign = Compare(static_cast<double>(number), value);
    return true;
  }
  // The sign of n - value * 10^places, where value * 10^places = high + low exactly.
  const double high = value * power;
  const double low = std::fma(value, power, -high);
  if (n <= kExactIntegers) {
    // n and high lie within a factor of two of each other, so n - high is exact.
    const double digits = static_cast<double>(n);
    if (!(high <= 2 * digits && digits <= 2 * high)) {
      return false;
    }
    sign = SignOf((digits - high) - low);
    return true;
  }
  // high is then an integer within a few units of n, so n - high is a small exact integer.
  if (!(high >= 0x1p52 && high < 0x1p64)) {
    return false;
  }
  const auto difference = static_cast<double>(
      static_cast<__int128>(n) - static_cast<__int128>(static_cast<std::uint64_t>(high)));
  sign = SignOf(difference - low);
  return true;
}

}  // namespace velstrand
