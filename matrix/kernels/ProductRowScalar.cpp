// ProductRowScalar: the portable row kernel of the interval product, under rounding upward.
#include "ProductRows.h"
#include "UpwardSteps.h"

namespace velstrand::kernels {

// Takes the terms k in the outer loop and the columns in the inner one, so each row of b is read
// along its length while the sums stay in the caller's arrays.
void ProductRowScalar(const Interval* arow, const PackedRhs& b, std::int32_t k_first,
                      std::int32_t k_last, std::int32_t j_first, std::int32_t j_last,
                      double* neg_lower, double* upper) {
  if (k_first == 0) {
    for (std::int32_t j = j_first; j < j_last; ++j) {
      // A sum started at +0 would turn a -0 term into +0; -0 + -0 stays -0.
      neg_lower[j] = -0.0;
      upper[j] = 0.0;
    }
  }
  for (std::int32_t k = k_first; k < k_last; ++k) {
    const double a = arow[k].LBound;
    const double bb = arow[k].UBound;
    const double* c = b.Lower + static_cast<std::int64_t>(k) * b.Stride;
    const double* d = b.Upper + static_cast<std::int64_t>(k) * b.Stride;
    for (std::int32_t j = j_first; j < j_last; ++j) {
      double product_neg_lower;
      double product_upper;
      MulFinite(a, bb, c[j], d[j], product_neg_lower, product_upper);
      // Rounding the negated bound upward moves the lower bound down, so one direction widens both
      // ends. From zero sums, [1, 2] * [3, 4] leaves -3 and 8, meaning [3, 8].
      neg_lower[j] = neg_lower[j] + product_neg_lower;
      upper[j] = upper[j] + product_upper;
    }
  }
}

}  // namespace velstrand::kernels
