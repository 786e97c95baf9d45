// ProductRowScalar: the portable row kernel of the interval product, under rounding upward.
#include "ProductRows.h"
#include "UpwardSteps.h"

namespace velstrand::kernels {

void ProductRowScalar(const Interval* arow, const PackedRhs& b, double* lower, double* upper) {
  const std::int32_t stride = b.stride;
  for (std::int32_t j = 0; j < stride; ++j) {
    lower[j] = -0.0;  // the negated lower bound of the starting [0, 0]
    upper[j] = 0.0;
  }
  for (std::int32_t k = 0; k < b.inner; ++k) {
    const double a = arow[k].LBound;
    const double bb = arow[k].UBound;
    const double* c = b.lower + static_cast<std::int64_t>(k) * stride;
    const double* d = b.upper + static_cast<std::int64_t>(k) * stride;
    for (std::int32_t j = 0; j < stride; ++j) {
      double neg_lower;
      double up;
      MulFinite(a, bb, c[j], d[j], neg_lower, up);
      lower[j] = lower[j] + neg_lower;
      upper[j] = upper[j] + up;
    }
  }
  for (std::int32_t j = 0; j < stride; ++j) {
    lower[j] = -lower[j];
  }
}

}  // namespace velstrand::kernels
