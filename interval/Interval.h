// Interval: a closed interval [LBound, UBound] of two doubles, the number type of Velstrand.
#pragma once

#include <limits>

#include <velstrand/interval/NumericError.h>

namespace velstrand {

// The process-wide +infinity; -Infinity is its negation.
inline constexpr double Infinity = std::numeric_limits<double>::infinity();

// Invariant: LBound <= UBound (an ordered comparison, so a NaN bound breaks it). Either
// bound may be infinite. Construction from two reals, copying and assignment enforce the
// invariant and throw "LBound > UBound"; the default construction, the construction from
// one real and the two setters do not.
struct Interval {
  double LBound = 0.0;
  double UBound = 0.0;

  Interval() = default;
  // The point interval [v, v]; not checked.
  explicit Interval(double v) : LBound(v), UBound(v) {}
  Interval(double lower, double upper) : LBound(lower), UBound(upper) { Check(*this); }
  Interval(const Interval& other) : LBound(other.LBound), UBound(other.UBound) { Check(other); }
  // Leaves the target unchanged when the source breaks the invariant.
  Interval& operator=(const Interval& other) {
    Check(other);
    LBound = other.LBound;
    UBound = other.UBound;
    return *this;
  }

  void SetLBound(double v) { LBound = v; }
  void SetUBound(double v) { UBound = v; }

  // UBound - LBound and (LBound + UBound) * 0.5 under the direction in force (to nearest
  // outside interval operations); measures, not enclosures. They throw "Floating point
  // overflow" when a width of finite bounds exceeds the double range and "Invalid floating
  // point operation" for the width of [inf, inf] or the midpoint of [-inf, +inf].
  double Width() const;
  double Mid() const;

  bool Contains(double v) const { return LBound <= v && v <= UBound; }
  // True when y lies inside this interval; equal bounds count as inside.
  bool Contains(const Interval& y) const { return LBound <= y.LBound && y.UBound <= UBound; }

 private:
  static void Check(const Interval& x) {
    if (!(x.LBound <= x.UBound)) {
      throw NumericError(kLBoundAboveUBound);
    }
  }
};

}  // namespace velstrand

#include <velstrand/interval/IntervalOps.h>
