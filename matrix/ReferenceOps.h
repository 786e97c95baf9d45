// ReferenceOps: the per-operation matrix arithmetic that the fast kernels match bit for bit.
//
// Internal to the tests (not installed).
//
// Every element step is one interval operation of IntervalOps with its own save / down / up /
// restore protocol, in the documented order: these functions define the results (and the first
// exception) that the kernels behind Product, Difference, Divide and SumOfSquares reproduce.
// The kernels also fall back to them for the rare operands they do not handle themselves.
#pragma once

#include <cstdint>

#include <velstrand/matrix/Matrix.h>

namespace velstrand::reference {

// Element (i, j) of Product(a, b): s = [0, 0], then s = s + a(i, k) * b(k, j) for k
// ascending over the rows of b (a may have more columns; the rest are not read). The indices
// and the counts are the caller's responsibility.
Interval ProductElement(const IntervalMatrix& a, const IntervalMatrix& b, std::int32_t i,
                        std::int32_t j);
IntervalMatrix Product(const IntervalMatrix& a, const IntervalMatrix& b);
IntervalMatrix Difference(const IntervalMatrix& a, const IntervalMatrix& b);
IntervalMatrix Divide(const IntervalMatrix& a, const Interval& d);
Interval SumOfSquares(const IntervalMatrix& a);

}  // namespace velstrand::reference
