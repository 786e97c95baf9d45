// SpectralBound: proved upper bounds of 2-norms and a proved lower bound of a smallest singular
// value.
#pragma once

#include <vector>

#include <velstrand/matrix/MidRad.h>

namespace velstrand {

// Upper bounds of the 2-norms of the rows of a (its columns through a.Transposed()), rounded
// up; an overflow gives an infinite bound.
std::vector<double> RowNormsUp(const PointView& a);

// An upper bound of the spectral norm of every matrix D with |D| <= r element by element, r
// non-negative: sqrt(||r||_1 ||r||_inf), rounded up.
double SpectralNormUp(const PointMatrix& r);

// A lower bound of the smallest singular value of the rows x cols point matrix a, rows >= cols,
// or 0 when none is proved.
//
// A shift s below the estimated smallest eigenvalue of G = a^T a is taken off the midpoint M of
// an enclosure of G, and M - s I is factored by Cholesky in floating point, rounded to nearest.
// A factorisation that runs to completion is the exact one of M - s I + F with
// |F(i, j)| <= g sqrt(m_ii m_jj), g = gamma_{n+1} / (1 - gamma_{n+1}) and
// gamma_k = k u / (1 - k u), so that ||F||_2 <= g trace(M - s I) and
//   lambda_min(G) >= s - g trace(M - s I) - ||G - M||_2 - (underflow allowance),
// every term of which is rounded against the bound.
double SmallestSingularValueDown(const PointMatrix& a);

}  // namespace velstrand
