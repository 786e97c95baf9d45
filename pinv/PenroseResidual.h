// PenroseResidual: an accuracy estimate of a pseudo-inverse from the four Penrose conditions.
#pragma once

#include <velstrand/matrix/Matrix.h>

namespace velstrand {

// For an m x n matrix A and an n x m matrix P returns ((r2 + r1) + r3) + r4, the interval
// sum of the squared Frobenius norms of the residuals
//   r1 = (P * A) * P - P,   r2 = (A * P) * A - A,
//   r3 = A * P - (A * P)^T, r4 = P * A - (P * A)^T,
// every product formed afresh and every step rounded outward. Products of 2^21 element
// multiplications or more are formed in midpoint-radius form (MidRadProduct), which may be
// wider than the interval product but still contains every point product. When P contains the
// pseudo-inverse of a point matrix inside A the result has LBound 0. Throws "Wrong matrix
// size" before computing anything unless P is n x m.
Interval PenroseResidual(const IntervalMatrix& A, const IntervalMatrix& P);

}  // namespace velstrand
