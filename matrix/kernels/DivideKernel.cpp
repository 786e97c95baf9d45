// DivideKernel: a matrix times the reciprocal of one interval, rounding upward selected once.
#include <cmath>
#include <cstdint>
#include <vector>

#include <velstrand/interval/Rounding.h>
#include <velstrand/matrix/ReferenceOps.h>
#include "KernelPath.h"
#include "Kernels.h"
#include "UpwardSteps.h"

namespace velstrand::kernels {

IntervalMatrix Divide(const IntervalMatrix& a, const Interval& d) {
  if (ActiveKernelPath() == KernelPath::Reference) {
    return reference::Divide(a, d);
  }
  IntervalMatrix result(a.RowSize(), a.ColSize());
  if (!result.HasStorage()) {
    return result;
  }
  const Interval r = Reciprocal(d);
  const bool r_finite = std::isfinite(r.LBound) && std::isfinite(r.UBound);
  // Elements left to the multiplication table: an infinite bound on either side, or an
  // element that breaks the invariant (the table's checked copy reports it).
  std::vector<unsigned char> by_table(static_cast<std::size_t>(a.RowSize()) * a.ColSize(), 0);
  bool clean = true;
  {
    RoundingScope scope;
    SetRounding(RoundUp);
    for (std::int32_t i = 0; i < a.RowSize() && clean; ++i) {
      const Interval* ra = a.Row(i);
      Interval* rr = result.Row(i);
      for (std::int32_t j = 0; j < a.ColSize(); ++j) {
        const Interval& x = ra[j];
        if (!r_finite || !(x.LBound <= x.UBound) || !std::isfinite(x.LBound) ||
            !std::isfinite(x.UBound)) {
          by_table[static_cast<std::size_t>(i) * a.ColSize() + j] = 1;
          continue;
        }
        double neg_lower;
        double upper;
        MulFinite(x.LBound, x.UBound, r.LBound, r.UBound, neg_lower, upper);
        // With finite factors a bound is infinite exactly when the product overflowed.
        clean = clean && std::isfinite(neg_lower) && std::isfinite(upper);
        rr[j].LBound = -neg_lower;
        rr[j].UBound = upper;
      }
    }
  }
  if (!clean) {
    return reference::Divide(a, d);
  }
  for (std::int32_t i = 0; i < a.RowSize(); ++i) {
    const Interval* ra = a.Row(i);
    Interval* rr = result.Row(i);
    for (std::int32_t j = 0; j < a.ColSize(); ++j) {
      if (by_table[static_cast<std::size_t>(i) * a.ColSize() + j]) {
        const Interval x = ra[j];
        rr[j] = x * r;
      }
    }
  }
  return result;
}

}  // namespace velstrand::kernels
