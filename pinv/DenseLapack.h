// DenseLapack: round-to-nearest inverses of dense double matrices on LAPACK (OpenBLAS).
#pragma once

#include <cstdint>

namespace velstrand {

// Both inverses run rounded to nearest on the calling thread, which gets its own rounding
// back, and on OpenBLAS's calling thread alone: the library's thread count is set to one
// around each call, under a lock, and restored after it. The results are approximations for
// an inclusion proof that checks them, not bounds.

// Replaces the symmetric n x n matrix at a (row-major) by its inverse, from a Cholesky
// factorisation; false, leaving a changed, when the matrix is not positive definite in
// floating point.
bool InvertPositiveDefinite(double* a, std::int32_t n);

// Replaces the n x n matrix at a (row-major) by its inverse, from an LU factorisation with
// partial pivoting; false, leaving a changed, when a pivot is zero.
bool InvertGeneral(double* a, std::int32_t n);

}  // namespace velstrand
