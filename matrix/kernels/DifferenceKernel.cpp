// DifferenceKernel: the element-wise interval difference under one selection of rounding upward.
#include <cstdint>

#include <velstrand/interval/Rounding.h>
#include <velstrand/matrix/ReferenceOps.h>
#include "KernelParts.h"
#include "KernelPath.h"
#include "Kernels.h"

namespace velstrand::kernels {

namespace {

// result := x - y element by element under rounding upward; result may be y itself. Returns
// false when an element breaks the invariant or a flag of overflow or invalid operation rose.
bool SubtractElements(const IntervalMatrix& x, const IntervalMatrix& y, IntervalMatrix& result) {
  bool clean = true;
  RoundingScope scope;
  ClearFloatFaults();
  SetRounding(RoundUp);
  for (std::int32_t i = 0; i < x.RowSize() && x.HasStorage(); ++i) {
    const Interval* rx = x.Row(i);
    const Interval* ry = y.Row(i);
    Interval* rr = result.Row(i);
    for (std::int32_t j = 0; j < x.ColSize(); ++j) {
      const double x_lower = rx[j].LBound;
      const double x_upper = rx[j].UBound;
      const double y_lower = ry[j].LBound;
      const double y_upper = ry[j].UBound;
      clean &= x_lower <= x_upper;
      clean &= y_lower <= y_upper;
      // down(p - q) == -up(q - p) bit for bit, the zero of an exact cancellation included.
      rr[j].LBound = -(y_upper - x_lower);
      rr[j].UBound = x_upper - y_lower;
    }
  }
  return clean && !FloatFaultsRaised();
}

}  // namespace

bool SubtractFromInPlace(const IntervalMatrix& minuend, IntervalMatrix& x) {
  return SubtractElements(minuend, x, x);
}

IntervalMatrix Difference(const IntervalMatrix& a, const IntervalMatrix& b) {
  if (ActiveKernelPath() == KernelPath::Reference) {
    return reference::Difference(a, b);
  }
  if (a.RowSize() != b.RowSize() || a.ColSize() != b.ColSize()) {
    throw NumericError(kWrongSize);
  }
  IntervalMatrix result(a.RowSize(), a.ColSize());
  if (!SubtractElements(a, b, result)) {
    return reference::Difference(a, b);
  }
  return result;
}

}  // namespace velstrand::kernels
