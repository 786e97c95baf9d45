// UpwardSteps: interval steps on finite bounds under rounding upward, lower bounds negated.
//
// The kernels select rounding upward once and obtain every lower bound by negation:
// down(p * q) = -up((-p) * q) and down(p + q) = -up((-p) + (-q)). Both identities hold bit
// for bit, the sign of a zero included, so a lower bound kept as its negation through a whole
// dot product and negated once at the end is the bound the per-operation code computes.
// Min(p, q) == -Max(-p, -q) bit for bit as well (both return the second argument on ties).
#pragma once

#include <velstrand/interval/IntervalOps.h>

namespace velstrand::kernels {

// up(p * q), a zero factor giving +0 as in the reference multiplication.
inline double UpMul(double p, double q) {
  return p == 0.0 || q == 0.0 ? 0.0 : p * q;
}
// up(np * q) = -down(p * q) for np = -p; a zero factor gives -0, the negation of +0.
inline double UpMulNeg(double np, double q) {
  return np == 0.0 || q == 0.0 ? -0.0 : np * q;
}

// [a, b] * [c, d] for finite bounds: the four-product rule of the reference multiplication,
// which is what it applies to every pair of finite intervals ([0, 0] gives [+0, +0] either
// way). Yields the negated lower bound and the upper bound.
inline void MulFinite(double a, double b, double c, double d, double& neg_lower, double& upper) {
  const double na = -a;
  const double nb = -b;
  neg_lower = Max(Max(Max(UpMulNeg(na, c), UpMulNeg(na, d)), UpMulNeg(nb, c)), UpMulNeg(nb, d));
  upper = Max(Max(Max(UpMul(a, c), UpMul(a, d)), UpMul(b, c)), UpMul(b, d));
}

}  // namespace velstrand::kernels
