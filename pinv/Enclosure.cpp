// Enclosure: runs the Greville enclosure, the augmented-system enclosure or both, plain or
// bisected.
#include "Enclosure.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string_view>

#include <velstrand/interval/Rounding.h>
#include <velstrand/matrix/MatrixOps.h>
#include "AugmentedSystem.h"
#include "Bisection.h"
#include "ParallelBisection.h"
#include "ParametricEnclosure.h"
#include "PowerOfTwoScaling.h"
#include "PseudoInverse.h"
#include "SharpHull.h"
#include "StepObserver.h"

namespace velstrand {
namespace {

// The Greville enclosure; after an overflow, once more scaled into the middle of the range.
IntervalMatrix Greville(const IntervalMatrix& A, const PinvOptions& options) {
  return EncloseScaledOnFailure(A, kFloatOverflow, [&](const IntervalMatrix& a) {
    return PseudoInverse(a, options.IntersectTransp, options.TransposeWide);
  });
}

// The augmented system, by the parametric enclosure (which is intersected with it) where that
// pays (ParametricPays); its inner intervals go to *inner when it runs and inner is not null.
// Otherwise, or when the parametric enclosure refuses, the plain augmented system and after a
// refusal once more scaled into the middle of the range, where its products neither overflow
// nor underflow.
IntervalMatrix Augmented(const IntervalMatrix& A, std::optional<InnerMatrix>* inner = nullptr) {
  if (ParametricPays(A.RowSize(), A.ColSize()) && MaxWidth(A) > 0.0) {
    try {
      ParametricResult parametric = ParametricPseudoInverse(A);
      if (inner != nullptr) {
        *inner = std::move(parametric.Inner);
      }
      return std::move(parametric.Outer);
    } catch (const NumericError&) {
      // The scaled augmented system below may still prove an enclosure.
    }
  }
  return EncloseScaledOnFailure(A, kEnclosureNotVerified, PseudoInverseAugmented);
}

// Greville alone: an overflow on a matrix with finite bounds says that the augmented system,
// whose products stay in range, may succeed.
IntervalMatrix GrevilleAlone(const IntervalMatrix& A, const PinvOptions& options) {
  try {
    return Greville(A, options);
  } catch (const NumericError& error) {
    if (error.what() != std::string_view(kFloatOverflow) || !AllBoundsFinite(A)) {
      throw;
    }
  }
  throw NumericError(kGrevilleOverflow);
}

IntervalMatrix EncloseByMethod(const IntervalMatrix& A, const PinvOptions& options,
                               std::optional<InnerMatrix>* inner = nullptr) {
  switch (options.Method) {
    case PinvMethod::Greville:
      return GrevilleAlone(A, options);
    case PinvMethod::Augmented:
      return Augmented(A, inner);
    case PinvMethod::Hull: {
      SharpHullOptions hull;
      hull.MaxDepth = options.HullDepth.value_or(kDefaultHullDepth);
      hull.Threads = 1;
      return SharpHull(A, hull).Outer;
    }
    case PinvMethod::Both:
      break;
  }
  IntervalMatrix greville;
  std::exception_ptr greville_error;
  try {
    greville = Greville(A, options);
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

std::string_view PinvMethodName(PinvMethod method) {
  switch (method) {
    case PinvMethod::Greville:
      return "greville";
    case PinvMethod::Augmented:
      return "augmented";
    case PinvMethod::Both:
      return "both";
    case PinvMethod::Hull:
      return "hull";
  }
  return {};
}

std::optional<PinvMethod> PinvMethodNamed(std::string_view name) {
  for (const PinvMethod method : kPinvMethods) {
    if (name == PinvMethodName(method)) {
      return method;
    }
  }
  return std::nullopt;
}

void SetFrontEndDepth(PinvOptions& options, std::optional<int> depth) {
  options.BisectDepth.reset();
  options.HullDepth.reset();
  (options.Method == PinvMethod::Hull ? options.HullDepth : options.BisectDepth) = depth;
}

IntervalMatrix ComputeEnclosure(const IntervalMatrix& A, const PinvOptions& options) {
  const FloatStateGuard state;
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
  const FloatStateGuard state;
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
