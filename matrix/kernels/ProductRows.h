// ProductRows: the row kernels of the interval matrix product, one per instruction set.
#pragma once

#include <cstdint>

#include <velstrand/interval/Interval.h>

namespace velstrand::kernels {

// The right factor b (inner x cols) as arrays of bounds, row k of b starting at k * stride;
// stride is cols rounded up to a multiple of 8 and the padding holds zeros. Every zero bound
// is +0 in `Lower` and `Upper` and -0 in the `MinusZero` copies, so that a kernel can pick
// the sign a product with a zero bound takes (see ProductRowAvx512). The four arrays lie one
// after the other, `CopyDistance` doubles apart, in the order of the members.
struct PackedRhs {
  // The copies by their place: copy c starts c * CopyDistance doubles after `Lower`.
  enum Copy : std::int64_t {
    LowerCopy = 0,
    UpperCopy = 1,
    LowerMinusZeroCopy = 2,
    UpperMinusZeroCopy = 3
  };

  const double* Lower = nullptr;
  const double* Upper = nullptr;
  const double* LowerMinusZero = nullptr;
  const double* UpperMinusZero = nullptr;
  std::int64_t CopyDistance = 0;
  std::int32_t Inner = 0;
  std::int32_t Stride = 0;
};

// Adds the terms k_first <= k < k_last of one row of the product to its running sums over
// the columns j_first <= j < j_last (multiples of 8, within stride): for a row of finite
// intervals a(k), s(j) = s(j) + a(k) * b(k, j) for k ascending, each step rounded exactly as
// the per-operation code rounds it. The sums live in neg_lower[j] (the lower bound, negated)
// and upper[j]; the block with k_first = 0 starts them at [0, 0] (-0 and +0) without reading
// them, and fed every k in ascending blocks they end as the per-operation dot product. Columns of b
// with a non-finite bound come out meaningless and are the caller's to replace. An overflow shows
// as an infinite bound.
//
// The scalar and AVX2 kernels need rounding upward in force; the AVX-512 kernel rounds each
// instruction itself and runs under any direction.
void ProductRowScalar(const Interval* arow, const PackedRhs& b, std::int32_t k_first,
                      std::int32_t k_last, std::int32_t j_first, std::int32_t j_last,
                      double* neg_lower, double* upper);
void ProductRowAvx2(const Interval* arow, const PackedRhs& b, std::int32_t k_first,
                    std::int32_t k_last, std::int32_t j_first, std::int32_t j_last,
                    double* neg_lower, double* upper);
void ProductRowAvx512(const Interval* arow, const PackedRhs& b, std::int32_t k_first,
                      std::int32_t k_last, std::int32_t j_first, std::int32_t j_last,
                      double* neg_lower, double* upper);

}  // namespace velstrand::kernels
