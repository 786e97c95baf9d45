// Packing: AVX-512 loops moving a row of intervals into the kernels' packed layout and back.
#pragma once

#include <cstdint>

#include <velstrand/interval/Interval.h>

namespace velstrand::kernels {

// Packs cols intervals of row into the four bound arrays of one row of PackedRhs (lower,
// upper, and both again with -0 for zeros), stride entries each; infinite intervals and the
// padding become 0 (-0 in the copies). Clears col_finite[j] for an interval with an infinite
// bound. Returns false when an interval breaks the invariant. Needs AVX-512.
bool PackRowAvx512(const Interval* row, std::int32_t cols, std::int32_t stride, double* lower,
                   double* upper, double* lower_minus_zero, double* upper_minus_zero,
                   unsigned char* col_finite);

// Writes [-neg_lower[j], upper[j]] into out[j] for j < cols, as they are. Returns false when
// a bound is infinite in a column whose col_finite is set (an overflow). Needs AVX-512.
bool UnpackRowAvx512(const double* neg_lower, const double* upper, std::int32_t cols,
                     const unsigned char* col_finite, Interval* out);

}  // namespace velstrand::kernels
