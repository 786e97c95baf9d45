// DifferenceKernel: the element-wise interval difference under one selection of rounding upward.
#include <cstdint>

#include <velstrand/interval/Rounding.h>
#include <velstrand/matrix/ReferenceOps.h>
#include "DifferenceRows.h"
#include "KernelParts.h"
#include "KernelPath.h"
#include "Kernels.h"
#include "SecondCore.h"

namespace velstrand::kernels {

namespace {

// From this many elements on, SubtractFromInPlace gives half of the rows to the second core:
// below it the hand-over costs more than it saves. The AVX-512 rows run several times faster
// than the scalar ones, so that path hands over only from a larger count.
constexpr std::int64_t kParallelElements = 1 << 14;
constexpr std::int64_t kParallelElementsAvx512 = 1 << 17;

// Rows [first, last) of result := x - y element by element under rounding upward; result may
// be y itself. Returns false when an element breaks the invariant or a flag of overflow or
// invalid operation rose on this thread.
bool SubtractRows(const IntervalMatrix& x, const IntervalMatrix& y, IntervalMatrix& result,
                  std::int32_t first, std::int32_t last) {
  bool clean = true;
  RoundingScope scope;
  ClearFloatFaults();
  SetRounding(RoundUp);
#if defined(__x86_64__)
  if (ActiveKernelPath() == KernelPath::Avx512) {
    for (std::int32_t i = first; i < last && x.HasStorage(); ++i) {
      clean &= SubtractRowAvx512(x.Row(i), y.Row(i), result.Row(i), x.ColSize());
    }
    return clean && !FloatFaultsRaised();
  }
#endif
  for (std::int32_t i = first; i < last && x.HasStorage(); ++i) {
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

bool SubtractElements(const IntervalMatrix& x, const IntervalMatrix& y, IntervalMatrix& result) {
  return SubtractRows(x, y, result, 0, x.RowSize());
}

}  // namespace

bool SubtractFromRows(const IntervalMatrix& minuend, IntervalMatrix& x, std::int32_t first,
                      std::int32_t last) {
  return SubtractRows(minuend, x, x, first, last);
}

bool SubtractFromInPlace(const IntervalMatrix& minuend, IntervalMatrix& x) {
  const std::int32_t rows = minuend.RowSize();
  const std::int64_t parallel_from =
      ActiveKernelPath() == KernelPath::Avx512 ? kParallelElementsAvx512 : kParallelElements;
  if (KernelThreads() < 2 || rows < 2 ||
      static_cast<std::int64_t>(rows) * minuend.ColSize() < parallel_from) {
    return SubtractElements(minuend, x, x);
  }
  // Each thread checks the flags of its own rows.
  const std::int32_t middle = rows / 2;
  bool helper_clean = true;
  bool caller_clean = true;
  RunOnBothCores([&] { helper_clean = SubtractRows(minuend, x, x, middle, rows); },
                 [&] { caller_clean = SubtractRows(minuend, x, x, 0, middle); });
  return helper_clean && caller_clean;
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
