// ProductRows: the row kernels of the interval matrix product, one per instruction set.
#pragma once

#include <cstdint>

#include "interval/Interval.h"

namespace velstrand::kernels {

// The right factor b (inner x cols) as arrays of bounds, row k of b starting at k * stride;
// stride is cols rounded up to a multiple of 8 and the padding holds zeros. Every zero bound
// is +0 in `lower` and `upper` and -0 in the `_minus_zero` copies, so that a kernel can pick
// the sign a product with a zero bound takes (see ProductRowAvx512).
struct PackedRhs {
  const double* lower = nullptr;
  const double* upper = nullptr;
  const double* lower_minus_zero = nullptr;
  const double* upper_minus_zero = nullptr;
  std::int32_t inner = 0;
  std::int32_t stride = 0;
};

// One row of the product: for a row of `inner` finite intervals and every column j < stride
// of b, s = [0, 0], then s = s + a(k) * b(k, j) for k ascending, each step rounded exactly
// as the per-operation code rounds it. Columns of b with a non-finite bound come out
// meaningless and are the caller's to replace. The lower bounds go to lower[j], the upper to
// upper[j]. An overflow shows as an infinite bound: the caller tests for it.
//
// The scalar and AVX2 kernels need rounding upward in force; the AVX-512 kernel rounds each
// instruction itself and runs under any direction.
void ProductRowScalar(const Interval* arow, const PackedRhs& b, double* lower, double* upper);
void ProductRowAvx2(const Interval* arow, const PackedRhs& b, double* lower, double* upper);
void ProductRowAvx512(const Interval* arow, const PackedRhs& b, double* lower, double* upper);

}  // namespace velstrand::kernels
