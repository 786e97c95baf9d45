// PowerOfTwoScaling: exact scaling by powers of two, rounded in a chosen direction at the ends
// of the double range.
#include "PowerOfTwoScaling.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <exception>

namespace velstrand {

int ScalingExponent(const IntervalMatrix& A) {
  double largest = 0.0;
  for (std::int32_t i = 0; i < A.RowSize(); ++i) {
    const Interval* row = A.Row(i);
    for (std::int32_t j = 0; j < A.ColSize(); ++j) {
      for (const double bound : {row[j].LBound, row[j].UBound}) {
        if (!std::isfinite(bound)) {
          return 0;
        }
        largest = std::max(largest, std::fabs(bound));
      }
    }
  }
  return largest == 0.0 ? 0 : -std::ilogb(largest);
}

double ScaleBound(double x, int s, RoundingDirection direction) {
  if (x == 0.0 || !std::isfinite(x) || s == 0) {
    return x;
  }
  // |x| lies in [2^e, 2^(e + 1)), so |2^s x| lies in [2^top, 2^(top + 1)).
  const int e = std::ilogb(x);
  const int top = e + s;
  if (top > DBL_MAX_EXP - 1) {
    if (x > 0.0) {
      return direction == RoundUp ? Infinity : DBL_MAX;
    }
    return direction == RoundUp ? -DBL_MAX : -Infinity;
  }
  if (top >= DBL_MIN_EXP - 1) {
    // A normal result holds every significant bit of x: ldexp is exact.
    return std::ldexp(x, s);
  }
  // Below the normal range. First exactly into the lowest normal binade [2^-1022, 2^-1021),
  // then the rest of the way in one product, rounded once in the direction given. A rest of
  // 60 halvings or more leaves a magnitude below half the smallest subnormal, which rounds to
  // zero or to the smallest subnormal by the direction and sign alone, as any longer rest.
  const double normal = std::ldexp(x, DBL_MIN_EXP - 1 - e);
  const double factor = std::ldexp(1.0, std::max(top - (DBL_MIN_EXP - 1), -60));
  const RoundingScope scope;
  SetRounding(direction);
  return Opaque(Opaque(normal) * Opaque(factor));
}

IntervalMatrix ScaleOutward(const IntervalMatrix& A, int s) {
  IntervalMatrix scaled(A.RowSize(), A.ColSize());
  for (std::int32_t i = 0; i < A.RowSize(); ++i) {
    const Interval* row = A.Row(i);
    Interval* out = scaled.Row(i);
    for (std::int32_t j = 0; j < A.ColSize(); ++j) {
      out[j] =
          Interval(ScaleBound(row[j].LBound, s, RoundDown), ScaleBound(row[j].UBound, s, RoundUp));
    }
  }
  return scaled;
}

std::optional<Interval> ScaleInward(const Interval& x, int s) {
  const double lower = ScaleBound(x.LBound, s, RoundUp);
  const double upper = ScaleBound(x.UBound, s, RoundDown);
  if (!(lower <= upper)) {
    return std::nullopt;
  }
  return Interval(lower, upper);
}

IntervalMatrix EncloseScaledOnFailure(
    const IntervalMatrix& A, std::string_view failure,
    const std::function<IntervalMatrix(const IntervalMatrix&)>& enclose) {
  std::exception_ptr first;
  try {
    return enclose(A);
  } catch (const NumericError& error) {
    if (error.what() != failure) {
      throw;
    }
    first = std::current_exception();
  }
  const int s = ScalingExponent(A);
  if (s == 0) {
    std::rethrow_exception(first);
  }
  try {
    return ScaleOutward(enclose(ScaleOutward(A, s)), s);
  } catch (const NumericError& error) {
    if (error.what() != failure) {
      throw;
    }
  }
  std::rethrow_exception(first);
}

}  // namespace velstrand
