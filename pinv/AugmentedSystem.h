// AugmentedSystem: a verified pseudo-inverse enclosure from the system [[I, A], [A^T, 0]].
#pragma once

#include <velstrand/matrix/Matrix.h>

namespace velstrand {

// Thrown by PseudoInverseAugmented when the enclosure cannot be proved.
inline constexpr const char* kEnclosureNotVerified =
    "The enclosure could not be verified: the matrix may be rank-deficient or too wide";

// Returns an n x m interval matrix that contains the pseudo-inverse of every point matrix
// inside the m x n matrix A; A is not changed.
//
// For m >= n the pseudo-inverse of a point matrix A of full column rank is the last n rows of
// the solution Y of M Y = [I_m; 0] with M = [[I_m, A], [A^T, 0]] (the first m rows are
// I - A A+). An approximate inverse C of mid(M) is computed in floating point (rounding to
// nearest), from the normal equations of mid(A) and, when they fail, by LU of mid(M). Then,
// with the interval M whose A and A^T blocks are independent, Z = C ([I_m; 0] - M Y0) for
// Y0 the first m columns of C, and a bound |H| of every |I - C M|, all in midpoint-radius
// products of double matrices: the residual's under directed rounding, the large ones with C
// rounded to nearest with an a priori bound of their rounding errors. An interval X with
// Z +- |H| |X| strictly inside X proves that every point matrix of M is nonsingular (so every
// point matrix of A has full column rank) and that Y lies in Y0 + X; X is found by iteration with
// epsilon-inflation and then narrowed twice by X = (Z +- |H| |X|) intersected with X. For
// m < n the same is done for A^T and the result is transposed, which needs full row rank.
// For m > n and an element wider than the rounding of a typed decimal, the system is solved
// for [0; I_n] instead, with Y0 the last n columns of C: its first m rows are (A+)^T, at n / m
// of the cost and with the same widths up to rounding.
//
// Throws NumericError(kEnclosureNotVerified) when no such X is found: when some point matrix
// inside A is rank-deficient (or nearly so), when A has an infinite bound, or when the
// floating-point range is exceeded. A matrix without rows or columns yields the n x m matrix
// without elements. Costs a few double matrix products of orders up to m + n by m + n by m.
IntervalMatrix PseudoInverseAugmented(const IntervalMatrix& A);

// Returns an n x 1 interval matrix that contains A'+ b' for every point matrix A' inside the
// m x n matrix A and every point vector b' inside the m x 1 matrix b: the least-squares
// solution of least norm. The same iteration as PseudoInverseAugmented runs for the single
// right-hand side [b; 0] (for m < n, [[I_n, A^T], [A, 0]] [x; y] = [0; b]), at a small part
// of its cost. Refuses as PseudoInverseAugmented does, with the same error, also when b has
// an infinite bound; throws "Wrong matrix size" unless b is m x 1. A matrix without rows
// gives zeros.
IntervalMatrix LeastSquaresAugmented(const IntervalMatrix& A, const IntervalMatrix& b);

}  // namespace velstrand
