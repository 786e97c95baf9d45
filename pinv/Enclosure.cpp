// Enclosure: runs the Greville enclosure, the augmented-system enclosure or both, plain or
// bisected.
#include "Enclosure.h"

#include <algorithm>
#include <cstdint>
#include <exception>

#include "AugmentedSystem.h"
#include "Bisection.h"
#include "ParametricEnclosure.h"
#include "ParallelBisection.h"
#include "PseudoInverse.h"
#include "SharpHull.h"
#include "matrix/MatrixOps.h"

namespace velstrand {
namespace {

// The augmented system, by the parametric enclosure (which is intersected with it) where that
// pays: an interval matrix of at most kParametricMaxElements elements.
IntervalMatrix Augmented(const IntervalMatrix& A) {
  if (ParametricPays(A.RowSize(), A.ColSize()) && MaxWidth(A) > 0.0) {
    return ParametricPseudoInverse(A).Outer;
  }
  return PseudoInverseAugmented(A);
}

IntervalMatrix EncloseByMethod(const IntervalMatrix& A, const PinvOptions& options) {
  switch (options.Method) {
    case PinvMethod::Greville:
      return PseudoInverse(A, options.IntersectTransp, options.TransposeWide);
    case PinvMethod::Augmented:
      return Augmented(A);
    case PinvMethod::Hull: {
      SharpHullOptions hull;
      hull.Threads = 1;
      return SharpHull(A, hull).Outer;
    }
    case PinvMethod::Both:
      break;
  }
  IntervalMatrix greville;
  std::exception_ptr greville_error;
  try {
    greville = PseudoInverse(A, options.IntersectTransp, options.TransposeWide);
  } catch (const NumericError&) {
    greville_error = std::current_exception();
  }
  IntervalMatrix augmented;
  try {
    augmented = Augmented(A);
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
std::uint64_t GrevilleColumns(const IntervalMatrix& A, const PinvOptions& options) {
  const std::uint64_t m = static_cast<std::uint64_t>(std::max(A.RowSize(), 0));
  const std::uint64_t n = static_cast<std::uint64_t>(std::max(A.ColSize(), 0));
  if (options.Method == PinvMethod::Augmented || options.Method == PinvMethod::Hull || m == 0 ||
      n == 0) {
    return 0;
  }
  if (options.TransposeWide && m < n) {
    return m;
  }
  return options.IntersectTransp ? n + m : n;
}

}  // namespace

IntervalMatrix ComputeEnclosure(const IntervalMatrix& A, const PinvOptions& options) {
  if (options.BisectDepth) {
    return PseudoInverseBisect(A, options);
  }
  return EncloseByMethod(A, options);
}

IntervalMatrix ComputeEnclosureControlled(const IntervalMatrix& A, const PinvOptions& options,
                                          const ComputeControl& control) {
  if (options.BisectDepth) {
    return control.Bisection ? control.Bisection(A, options, control)
                             : PseudoInverseBisectParallel(A, options, control);
  }
  if (control.Progress != nullptr) {
    control.Progress->Start(GrevilleColumns(A, options));
  }
  if (control.Stop.stop_requested()) {
    throw Cancelled();
  }
  ColumnCounter counter(control.Stop, control.Progress);
  const StepObserverScope scope(&counter);
  return EncloseByMethod(A, options);
}

}  // namespace velstrand
