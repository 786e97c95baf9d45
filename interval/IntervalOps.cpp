// IntervalOps: the interval operations under the save / down / up / restore protocol.
#include "IntervalOps.h"

#include "Interval.h"
#include "Rounding.h"

namespace velstrand {
namespace {

// Arithmetic steps under the direction in force; Opaque keeps each step between the
// SetRounding calls that surround it.
inline double Add(double p, double q) {
  return Opaque(Opaque(p) + Opaque(q));
}
inline double Sub(double p, double q) {
  return Opaque(Opaque(p) - Opaque(q));
}
// A product of a zero bound and an infinite bound counts as 0.
inline double Mul(double p, double q) {
  // Without this test, 0 times infinity would give NaN and raise the invalid flag, and
  // ThrowOnFloatFaults would then reject a valid product.
  if (p == 0.0 || q == 0.0) {
    return 0.0;
  }
  return Opaque(Opaque(p) * Opaque(q));
}
inline double Inv(double p) {
  return Opaque(1.0 / Opaque(p));
}

bool IsZero(const Interval& x) {
  return x.LBound == 0.0 && x.UBound == 0.0;
}
bool IsEntire(const Interval& x) {
  return x.LBound == -Infinity && x.UBound == Infinity;
}
// Negating an interval can turn a 0 bound into -0.0; the comparison accepts both, so mirrored
// operands still match.
bool TouchesZero(const Interval& x) {
  return x.LBound == 0.0 || x.UBound == 0.0;
}

}  // namespace

Interval operator-(const Interval& x) {
  double lower;
  double upper;
  {
    RoundingScope scope;
    SetRounding(RoundDown);
    // Negation swaps the bounds and is exact, so no flag needs clearing or testing: [1, 2] becomes
    // [-2, -1].
    lower = Opaque(-Opaque(x.UBound));
    SetRounding(RoundUp);
    upper = Opaque(-Opaque(x.LBound));
  }
  return Interval(lower, upper);
}

Interval operator+(const Interval& x, const Interval& y) {
  double lower;
  double upper;
  {
    RoundingScope scope;
    // The flags are sticky, so earlier faults must be cleared first. The test comes before the
    // result is built, so -inf + inf is reported as an invalid operation and not as "LBound >
    // UBound".
    ClearFloatFaults();
    SetRounding(RoundDown);
    lower = Add(x.LBound, y.LBound);
    SetRounding(RoundUp);
    upper = Add(x.UBound, y.UBound);
    ThrowOnFloatFaults();
  }
  return Interval(lower, upper);
}

Interval operator+(const Interval& x, double v) {
  return Interval(v) + x;
}

Interval operator-(const Interval& x, const Interval& y) {
  double lower;
  double upper;
  {
    RoundingScope scope;
    ClearFloatFaults();
    SetRounding(RoundDown);
    // The bounds cross over: [1, 2] - [0, 5] is [1 - 5, 2 - 0] = [-4, 2].
    lower = Sub(x.LBound, y.UBound);
    SetRounding(RoundUp);
    upper = Sub(x.UBound, y.LBound);
    ThrowOnFloatFaults();
  }
  return Interval(lower, upper);
}

Interval operator*(const Interval& x, const Interval& y) {
  const double a = x.LBound;
  const double b = x.UBound;
  const double c = y.LBound;
  const double d = y.UBound;

  // Rows decided without rounding, or by delegation to operations with their own protocol.
  if (IsZero(x) || IsZero(y)) {
    // Tested before the entire line, so [0, 0] * [-inf, +inf] is [0, 0].
    return Interval(0.0, 0.0);
  }
  if (IsEntire(x) || IsEntire(y)) {
    return Interval(-Infinity, Infinity);
  }
  // This row and the next two mirror or swap the operands until the infinite bound is a, the
  // arrangement the zero-bound branches below expect. For [2, +inf] * [0, 3], the mirrored product
  // [-inf, -2] * [0, 3] is [-inf, 0], and negating it gives [0, +inf].
  if (b == Infinity && TouchesZero(y)) {
    return d == Infinity ? (-x) * (-y) : -((-x) * y);
  }
  // Requiring a finite a stops two operands with infinite lower bounds from being swapped forever.
  if (c == -Infinity && a != -Infinity && TouchesZero(x)) {
    return y * x;
  }
  if (d == Infinity && TouchesZero(x)) {
    return -((-y) * x);
  }

  double lower;
  double upper;
  {
    RoundingScope scope;
    ClearFloatFaults();
    if (a == -Infinity && c == 0.0) {
      lower = -Infinity;
      if (d == Infinity && b == 0.0) {
        upper = 0.0;
      } else {
        SetRounding(RoundUp);
        // b may be negative while y still contains 0: for [-inf, -2] * [0, 3] the bound is Max(0,
        // -6) = 0.
        upper = Max(0.0, Mul(b, d));
      }
    } else if (a == -Infinity && d == 0.0) {
      upper = Infinity;
      if (c == -Infinity && b == 0.0) {
        lower = 0.0;
      } else {
        SetRounding(RoundDown);
        lower = Min(0.0, Mul(b, c));
      }
    } else {
      SetRounding(RoundDown);
      // The signs are unknown here, so all four corner products compete, and they are computed
      // again for the upper bound because each depends on the direction.
      lower = Min(Min(Min(Mul(a, c), Mul(a, d)), Mul(b, c)), Mul(b, d));
      SetRounding(RoundUp);
      upper = Max(Max(Max(Mul(a, c), Mul(a, d)), Mul(b, c)), Mul(b, d));
    }
    ThrowOnFloatFaults();
  }
  return Interval(lower, upper);
}

Interval Reciprocal(const Interval& x) {
  const double a = x.LBound;
  const double b = x.UBound;
  // With 0 strictly inside, the reciprocals run to both infinities. A zero at one end leaves one
  // side bounded: [0, 4] gives [0.25, +inf].
  if (IsZero(x) || (a < 0.0 && b > 0.0)) {
    return Interval(-Infinity, Infinity);
  }
  double lower;
  double upper;
  {
    RoundingScope scope;
    ClearFloatFaults();
    if (a == 0.0) {
      SetRounding(RoundDown);
      lower = Inv(b);
      upper = Infinity;
    } else if (b == 0.0) {
      lower = -Infinity;
      SetRounding(RoundUp);
      upper = Inv(a);
    } else {
      SetRounding(RoundDown);
      lower = Min(Inv(a), Inv(b));
      SetRounding(RoundUp);
      upper = Max(Inv(a), Inv(b));
    }
    ThrowOnFloatFaults();
  }
  return Interval(lower, upper);
}

Interval operator/(const Interval& x, const Interval& y) {
  // Each bound is rounded outward twice, so the quotient can be wider than a single directed
  // division would give.
  return x * Reciprocal(y);
}

Interval Sqr(const Interval& x) {
  const double a = x.LBound;
  const double b = x.UBound;
  double lower;
  double upper;
  {
    RoundingScope scope;
    ClearFloatFaults();
    // x * x would treat its factors as independent and give [-2, 4] for [-1, 2]; here the lower
    // bound is 0.
    if (x.Contains(0.0)) {
      lower = 0.0;
      SetRounding(RoundUp);
      upper = Max(Mul(a, a), Mul(b, b));
    } else if (a > 0.0) {
      SetRounding(RoundDown);
      lower = Mul(a, a);
      SetRounding(RoundUp);
      upper = Mul(b, b);
    } else {
      // Below zero the bound nearer 0 has the smaller square: [-3, -2] gives [4, 9].
      SetRounding(RoundDown);
      lower = Mul(b, b);
      SetRounding(RoundUp);
      upper = Mul(a, a);
    }
    ThrowOnFloatFaults();
  }
  return Interval(lower, upper);
}

bool Intersects(const Interval& x, const Interval& y) {
  return Max(x.LBound, y.LBound) <= Min(x.UBound, y.UBound);
}

Interval Intersect(const Interval& x, const Interval& y) {
  // Checked first so that disjoint operands report an empty intersection, not the constructor's
  // bound error.
  if (!Intersects(x, y)) {
    throw NumericError(kEmptyIntersection);
  }
  return Interval(Max(x.LBound, y.LBound), Min(x.UBound, y.UBound));
}

Interval Hull(const Interval& x, const Interval& y) {
  // Any gap is included: the hull of [0, 1] and [3, 4] is [0, 4].
  return Interval(Min(x.LBound, y.LBound), Max(x.UBound, y.UBound));
}

}  // namespace velstrand
