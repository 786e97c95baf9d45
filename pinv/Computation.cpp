// Computation: the enclosure, the Penrose residual and the inner estimate of one request.
#include "Computation.h"

#include <limits>
#include <utility>

#include "InnerEstimate.h"
#include "MemoryCheck.h"
#include "PenroseResidual.h"
#include "interval/Rounding.h"

namespace velstrand {
namespace {

// Bytes per element of an interval matrix, and per row (the row's own allocation and its
// pointer).
constexpr std::uint64_t kElementBytes = sizeof(Interval);
constexpr std::uint64_t kRowBytes = 48;

std::uint64_t SaturatedAdd(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

}  // namespace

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

std::uint64_t ComputationMemoryNeed(std::int32_t m, std::int32_t n, const ComputeRequest& request,
                                    int threads, std::uint64_t kept_per_element) {
  const bool bisect = request.Pinv.BisectDepth.has_value();
  const std::uint64_t depth = bisect && *request.Pinv.BisectDepth > 0
                                  ? static_cast<std::uint64_t>(*request.Pinv.BisectDepth)
                                  : 0;
  const std::uint64_t workers = bisect ? static_cast<std::uint64_t>(threads) : 1;
  const std::uint64_t matrix_elements = 13 + workers * 3 * depth + (bisect ? 2 * workers : 0);
  // The augmented system works on (m + n) x (m + n) matrices: the approximate inverse in
  // doubles and as intervals, G, and the products formed with them.
  const std::int64_t order = static_cast<std::int64_t>(m) + n;
  std::uint64_t need = MemoryNeed(m, n, matrix_elements * kElementBytes + kept_per_element,
                                  matrix_elements * kRowBytes);
  need = SaturatedAdd(need, MemoryNeed(m, m, 4 * kElementBytes, 4 * kRowBytes));
  need = SaturatedAdd(need, MemoryNeed(n, n, 4 * kElementBytes, 4 * kRowBytes));
  if (request.Pinv.Method != PinvMethod::Greville) {
    need = SaturatedAdd(
        need, MemoryNeed(order, order, 4 * kElementBytes + 3 * sizeof(double), 4 * kRowBytes));
  }
  if (request.Pinv.Method == PinvMethod::Hull) {
    // An augmented system on every thread, and the sign patterns: two vertices of two bits
    // per input element for each element, twice.
    const std::uint64_t per_thread =
        MemoryNeed(order, order, 4 * kElementBytes + 3 * sizeof(double), 4 * kRowBytes);
    const std::uint64_t hull_threads = static_cast<std::uint64_t>(threads < 1 ? 1 : threads);
    need = SaturatedAdd(need, per_thread > std::numeric_limits<std::uint64_t>::max() / hull_threads
                                  ? std::numeric_limits<std::uint64_t>::max()
                                  : per_thread * hull_threads);
    const std::int64_t elements = static_cast<std::int64_t>(m) * n;
    need = SaturatedAdd(need, MemoryNeed(elements, elements, 1, 64));
  }
  return need;
}

}  // namespace velstrand
