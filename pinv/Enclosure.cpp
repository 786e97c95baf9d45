// Enclosure: runs the Greville enclosure, the augmented-system enclosure or both, plain or
// bisected.
#include "Enclosure.h"

#include <algorithm>
#include <cstdint>
#include <exception>

#include "AugmentedSystem.h"
#include "Bisection.h"
#include "ParallelBisection.h"
#include "PseudoInverse.h"
#include "matrix/MatrixOps.h"

namespace velstrand {
namespace {

IntervalMatrix EncloseByMethod(const IntervalMatrix& A, const PinvOptions& Options) {
  switch (Options.Method) {
    case PinvMethod::Greville:
      return PseudoInverse(A, Options.IntersectTransp, Options.TransposeWide);
    case PinvMethod::Augmented:
      return PseudoInverseAugmented(A);
    case PinvMethod::Both:
      break;
  }
  IntervalMatrix greville;
  std::exception_ptr greville_error;
  try {
    greville = PseudoInverse(A, Options.IntersectTransp, Options.TransposeWide);
  } catch (const NumericError&) {
    greville_error = std::current_exception();
  }
  IntervalMatrix augmented;
  try {
    augmented = PseudoInverseAugmented(A);
  } catch (const NumericError&) {
    if (greville_error) {
      std::rethrow_exception(greville_error);
    }
    return greville;
  }
  if (greville_error) {
    return augmented;
  }
  return Intersect(greville, augmented);
}

// The columns that the Greville runs of the enclosure go through when none stops early.
std::uint64_t GrevilleColumns(const IntervalMatrix& A, const PinvOptions& Options) {
  const std::uint64_t m = static_cast<std::uint64_t>(std::max(A.RowSize(), 0));
  const std::uint64_t n = static_cast<std::uint64_t>(std::max(A.ColSize(), 0));
  if (Options.Method == PinvMethod::Augmented || m == 0 || n == 0) {
    return 0;
  }
  if (Options.TransposeWide && m < n) {
    return m;
  }
  return Options.IntersectTransp ? n + m : n;
}

}  // namespace

IntervalMatrix ComputeEnclosure(const IntervalMatrix& A, const PinvOptions& Options) {
  if (Options.BisectDepth) {
    return PseudoInverseBisect(A, Options);
  }
  return EncloseByMethod(A, Options);
}

IntervalMatrix ComputeEnclosureControlled(const IntervalMatrix& A, const PinvOptions& Options,
                                          const ComputeControl& Control) {
  if (Options.BisectDepth) {
    return PseudoInverseBisectParallel(A, Options, Control);
  }
  if (Control.Progress != nullptr) {
    Control.Progress->Start(GrevilleColumns(A, Options));
  }
  if (Control.Stop.stop_requested()) {
    throw Cancelled();
  }
  ColumnCounter counter(Control.Stop, Control.Progress);
  const StepObserverScope scope(&counter);
  return EncloseByMethod(A, Options);
}

}  // namespace velstrand
