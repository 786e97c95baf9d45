// SumOfSquaresKernel: the interval sum of squares under one selection of rounding upward.
#include <cstdint>

#include <velstrand/interval/Rounding.h>
#include <velstrand/matrix/ReferenceOps.h>
#include "KernelPath.h"
#include "Kernels.h"

namespace velstrand::kernels {

Interval SumOfSquares(const IntervalMatrix& a) {
  if (ActiveKernelPath() == KernelPath::Reference) {
    return reference::SumOfSquares(a);
  }
  double neg_lower = -0.0;  // the negated lower bound of the starting [0, 0]
  double upper = 0.0;
  bool clean = true;
  {
    RoundingScope scope;
    ClearFloatFaults();
    SetRounding(RoundUp);
    for (std::int32_t i = 0; i < a.RowSize() && a.HasStorage() && clean; ++i) {
      const Interval* ra = a.Row(i);
      for (std::int32_t j = 0; j < a.ColSize(); ++j) {
        const double p = ra[j].LBound;
        const double q = ra[j].UBound;
        clean = clean && p <= q;
        // Sqr: [+0, Max(up(p * p), up(q * q))] when p <= 0 <= q; otherwise the square of the
        // bound nearer zero below and of the farther one above (lower bounds negated).
        double neg_square_lower;
        double square_upper;
        if (p <= 0.0 && 0.0 <= q) {
          neg_square_lower = -0.0;
          square_upper = Max(p * p, q * q);
        } else if (p > 0.0) {
          neg_square_lower = (-p) * p;
          square_upper = q * q;
        } else {
          neg_square_lower = (-q) * q;
          square_upper = p * p;
        }
        neg_lower = neg_lower + neg_square_lower;
        upper = upper + square_upper;
      }
    }
    clean = clean && !FloatFaultsRaised();
    neg_lower = Opaque(neg_lower);
    upper = Opaque(upper);
  }
  if (!clean) {
    return reference::SumOfSquares(a);
  }
  return Interval(-neg_lower, upper);
}

}  // namespace velstrand::kernels
