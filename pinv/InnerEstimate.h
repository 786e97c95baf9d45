// InnerEstimate: a non-verified inner estimate of the pseudo-inverse hull, to judge tightness.
#pragma once

#include <cstdint>

#include <velstrand/matrix/Matrix.h>

namespace velstrand {

// Thrown by InnerEstimate for an input with an infinite bound.
inline constexpr const char* kInnerEstimateNeedsFiniteBounds =
    "The inner estimate needs an input matrix with finite bounds";

// How many elements of the pseudo-inverse of an m x n matrix get their own two derivative
// vertices by default: every element up to 1024 of them, fewer for large matrices, whose
// factorisations cost more, so that the estimate takes a few seconds at most (16 at least).
std::int64_t DefaultInnerDerivativeElements(std::int32_t m, std::int32_t n);

// Returns an n x m matrix whose element (i, j) is the hull of element (i, j) of the
// floating-point pseudo-inverses of sample point matrices inside the m x n matrix A: the
// centre, a fixed set of random vertices (the same on every call) and, for each element of
// the pseudo-inverse, the two vertices chosen by the signs of its first-order derivative at
// the centre. When the pseudo-inverse has more than derivative_elements elements (by default
// DefaultInnerDerivativeElements), only an evenly spread subset of that many gets derivative
// vertices, and the estimate is narrower elsewhere. Large matrices also get fewer random
// vertices (32 up to about 1000 x 500, at least 4).
//
// NOT VERIFIED: the pseudo-inverses are computed in floating point (rounding to nearest) and
// are only approximately those of the sample matrices. The estimate lies (up to rounding)
// inside the true hull of the pseudo-inverses, so a verified enclosure is at least about as
// wide; the ratio of the widths shows how much an enclosure overestimates. A matrix without
// rows or columns yields the n x m matrix without elements. Throws
// NumericError(kInnerEstimateNeedsFiniteBounds) when a bound of A is infinite.
IntervalMatrix InnerEstimate(const IntervalMatrix& A);
IntervalMatrix InnerEstimate(const IntervalMatrix& A, std::int64_t derivative_elements);

// Returns an n x 1 matrix whose element i is the hull of element i of the floating-point
// least-squares solutions of least norm x = A'+ b' of sample systems: the centre of A and of
// the m x 1 matrix b, the same random vertices (of A and b together) as InnerEstimate, and for
// each element of x (up to DefaultInnerDerivativeElements of them, evenly spread) the two
// vertices chosen by the signs of its first-order derivatives at the centre. NOT VERIFIED, as
// InnerEstimate. Throws NumericError(kInnerEstimateNeedsFiniteBounds) for an infinite bound
// of A or b, "Wrong matrix size" unless b is m x 1.
IntervalMatrix InnerEstimateSolve(const IntervalMatrix& A, const IntervalMatrix& b);

}  // namespace velstrand
