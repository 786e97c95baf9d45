// Interval: width and midpoint of an interval.
#include "Interval.h"

#include <cmath>

namespace velstrand {

double Interval::Width() const {
  const double width = UBound - LBound;
  if (std::isnan(width)) {
    throw NumericError(kFloatInvalid);
  }
  if (std::isinf(width) && std::isfinite(LBound) && std::isfinite(UBound)) {
    throw NumericError(kFloatOverflow);
  }
  return width;
}

double Interval::Mid() const {
  // The sum is formed at extended precision, so two finite bounds cannot overflow it.
  const long double sum = static_cast<long double>(LBound) + static_cast<long double>(UBound);
  const double mid = static_cast<double>(sum * 0.5L);
  if (std::isnan(mid)) {
    throw NumericError(kFloatInvalid);
  }
  return mid;
}

}  // namespace velstrand
