// DifferenceKernel: the element-wise interval difference under one selection of rounding upward.
#include <cstdint>

#include "KernelPath.h"
#include "Kernels.h"
#include "interval/Rounding.h"
#include "matrix/ReferenceOps.h"

namespace velstrand::kernels {

IntervalMatrix Difference(const IntervalMatrix& a, const IntervalMatrix& b) {
  if (ActiveKernelPath() == KernelPath::Reference) {
    return reference::Difference(a, b);
  }
  if (a.RowSize() != b.RowSize() || a.ColSize() != b.ColSize()) {
    throw NumericError(kWrongSize);
  }
  IntervalMatrix result(a.RowSize(), a.ColSize());
  if (!result.HasStorage()) {
    return result;
  }
  bool clean = true;
  {
    RoundingScope scope;
    ClearFloatFaults();
    SetRounding(RoundUp);
    for (std::int32_t i = 0; i < a.RowSize() && clean; ++i) {
      const Interval* ra = a.Row(i);
      const Interval* rb = b.Row(i);
      Interval* rr = result.Row(i);
      for (std::int32_t j = 0; j < a.ColSize(); ++j) {
        const Interval& x = ra[j];
        const Interval& y = rb[j];
        clean = clean && x.LBound <= x.UBound && y.LBound <= y.UBound;
        // down(p - q) == -up(q - p) bit for bit, the zero of an exact cancellation included.
        rr[j].LBound = -(y.UBound - x.LBound);
        rr[j].UBound = x.UBound - y.LBound;
      }
    }
    clean = clean && !FloatFaultsRaised();
  }
  if (!clean) {
    return reference::Difference(a, b);
  }
  return result;
}

}  // namespace velstrand::kernels
