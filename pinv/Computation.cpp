// Computation: the enclosure, the Penrose residual and the inner estimate of one request.
#include "Computation.h"

#include <limits>
#include <utility>

#include "InnerEstimate.h"
#include "PenroseResidual.h"
#include "interval/Rounding.h"

namespace velstrand {

ComputeOutcome RunComputation(const IntervalMatrix& A, const ComputeRequest& request,
                              const ComputeControl& control) {
  SetRoundToNearest();
  ClearFloatFaults();
  ComputeOutcome outcome;
  try {
    if (request.Pinv.Method == PinvMethod::Hull) {
      SharpHullOptions hull;
      hull.MaxDepth = request.Pinv.BisectDepth.value_or(kDefaultHullDepth);
      hull.Threads = control.Threads;
      hull.Stop = control.Stop;
      hull.Progress = control.Progress;
      SharpHullResult result = SharpHull(A, hull);
      outcome.Result = std::move(result.Outer);
      outcome.HullInner = std::move(result.Inner);
      outcome.HullStats = result.Stats;
    } else if (request.Inner) {
      EnclosureWithInner result = ComputeEnclosureWithInner(A, request.Pinv, control);
      outcome.Result = std::move(result.Result);
      outcome.HullInner = std::move(result.Inner);
    } else {
      outcome.Result = ComputeEnclosureControlled(A, request.Pinv, control);
    }
    // The accuracy and the inner estimate end at their next step once a stop is requested.
    ColumnCounter checkpoints(control.Stop, nullptr);
    const StepObserverScope scope(&checkpoints);
    checkpoints.Checkpoint();
    if (request.Accuracy) {
      try {
        outcome.Accuracy = PenroseResidual(A, outcome.Result);
      } catch (const Cancelled&) {
        throw;
      } catch (...) {
        outcome.AccuracyFailure = std::current_exception();
      }
    }
    outcome.Finished = std::chrono::steady_clock::now();
    if (request.Inner && !outcome.AccuracyFailure) {
      const std::int32_t m = A.RowSize();
      const std::int32_t n = A.ColSize();
      outcome.InnerElements = static_cast<std::int64_t>(m) * n;
      outcome.InnerSampled = DefaultInnerDerivativeElements(m, n);
      try {
        outcome.Inner = InnerEstimate(A);
      } catch (const Cancelled&) {
        throw;
      } catch (...) {
        outcome.InnerFailure = std::current_exception();
      }
    }
  } catch (const Cancelled&) {
    outcome.Cancelled = true;
  } catch (...) {
    outcome.Failure = std::current_exception();
  }
  return outcome;
}

double MachineEpsilon() {
  if constexpr (std::numeric_limits<long double>::digits != 64) {
    return 0x1p-63;
  }
  double a = 1.0;
  for (;;) {
    volatile long double s = static_cast<long double>(a) * 0.5L + 1.0L;
    if (!(s > 1.0L)) {
      return a;
    }
    a = a * 0.5;
  }
}

}  // namespace velstrand
