// Kernels: the fast implementations behind Product, Difference, Divide and SumOfSquares.
//
// Each gives, bit for bit, the result of the per-operation code in ReferenceOps, and throws
// what it throws, with the same text and the same first failure. A kernel selects rounding
// upward once (or uses instructions that carry their own rounding), computes lower bounds
// by negation, and hands the rare operands it does not handle itself (infinite bounds,
// elements that break the interval invariant) to the per-operation code. Overflow and
// invalid operations are detected once at the end; the kernel then recomputes with the
// per-operation code, which throws exactly where it would have. The rounding direction in
// force on entry is in force again on every exit.
#pragma once

#include <velstrand/matrix/Matrix.h>

namespace velstrand::kernels {

IntervalMatrix Product(const IntervalMatrix& a, const IntervalMatrix& b);
IntervalMatrix Difference(const IntervalMatrix& a, const IntervalMatrix& b);
IntervalMatrix Divide(const IntervalMatrix& a, const Interval& d);
Interval SumOfSquares(const IntervalMatrix& a);

}  // namespace velstrand::kernels
