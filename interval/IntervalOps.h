// IntervalOps: arithmetic and set operations on intervals, every bound rounded outward.
//
// Each rounding operation saves the direction, computes its lower bound rounded toward
// minus infinity and its upper bound toward plus infinity, and restores the direction, also
// when it throws. A bound is the exact result of one arithmetic step on the operands'
// doubles, rounded to double in its direction. A bound whose exact value is finite but
// beyond the double range throws "Floating point overflow"; opposite infinities meeting in
// a sum throw "Invalid floating point operation". Operands are never changed.
#pragma once

namespace velstrand {

struct Interval;

// p when p < q, otherwise q (so equal arguments and NaN give q).
inline double Min(double p, double q) {
  return p < q ? p : q;
}
// p when p > q, otherwise q.
inline double Max(double p, double q) {
  return p > q ? p : q;
}

Interval operator-(const Interval& x);
Interval operator+(const Interval& x, const Interval& y);
// [v, v] + x, the point interval being the left operand.
Interval operator+(const Interval& x, double v);
Interval operator-(const Interval& x, const Interval& y);
Interval operator*(const Interval& x, const Interval& y);
Interval Reciprocal(const Interval& x);
// x * Reciprocal(y).
Interval operator/(const Interval& x, const Interval& y);
// The square, never negative: Sqr([-1, 2]) is [0, 4].
Interval Sqr(const Interval& x);

// [Max(a, c), Min(b, d)]; throws "Empty intersection" unless Intersects(x, y).
Interval Intersect(const Interval& x, const Interval& y);
// [Min(a, c), Max(b, d)].
Interval Hull(const Interval& x, const Interval& y);
// True when Max(a, c) <= Min(b, d): intervals that only touch intersect.
bool Intersects(const Interval& x, const Interval& y);

}  // namespace velstrand
