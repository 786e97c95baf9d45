// Enclosure: runs the Greville enclosure, the augmented-system enclosure or both, plain or
// bisected.
#include "Enclosure.h"

#include <algorithm>
#include <cstdint>
#include <exception>

#include "AugmentedSystem.h"
#include "Bisection.h"
#include "ParallelBisection.h"
#include "ParametricEnclosure.h"
#include "PseudoInverse.h"
#include "SharpHull.h"
#include "matrix/MatrixOps.h"

namespace velstrand {
namespace {

// The augmented system, by the parametric enclosure (which is intersected with it) where that
// pays (ParametricPays). The parametric
// enclosure's inner intervals go to *inner when it runs and inner is not null.
IntervalMatrix Augmented(const IntervalMatrix& A, std::optional<InnerMatrix>* inner) {
  if (ParametricPays(A.RowSize(), A.ColSize()) && MaxWidth(A) > 0.0) {
    ParametricResult parametric = ParametricPseudoInverse(A);
    if (inner != nullptr) {
      *inner = std::move(parametric.Inner);
    }
    return std::move(parametric.Outer);
  }
  return PseudoInverseAugmented(A);
}

IntervalMatrix EncloseByMethod(const IntervalMatrix& A, const PinvOptions& options,
                               std::optional<InnerMatrix>* inner = nullptr) {
  switch (options.Method) {
    case PinvMethod::Greville:
      return PseudoInverse(A, options.IntersectTransp, options.TransposeWide);
    case PinvMethod::Augmented:
      return Augmented(A, inner);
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
    augmented = Augmented(A, inner);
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
  return ComputeEnclosureWithInner(A, options, control).Result;
}

EnclosureWithInner ComputeEnclosureWithInner(const IntervalMatrix& A, const PinvOptions& options,
                                             const ComputeControl& control) {
  if (options.BisectDepth) {
    return {control.Bisection ? control.Bisection(A, options, control)
                              : PseudoInverseBisectParallel(A, options, control),
            std::nullopt};
  }
  if (control.Progress != nullptr) {
    control.Progress->Start(GrevilleColumns(A, options));
  }
  if (control.Stop.stop_requested()) {
    throw Cancelled();
  }
  ColumnCounter counter(control.Stop, control.Progress);
  const StepObserverScope scope(&counter);
  EnclosureWithInner result;
  result.Result = EncloseByMethod(A, options, &result.Inner);
  return result;
}

}  // namespace velstrand
