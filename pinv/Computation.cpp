// Computation: the memory check, the widening, the enclosure, its residual, the inner estimates
// and the least-squares solutions of one request.
#include "Computation.h"

#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include <velstrand/interval/Rounding.h>
#include <velstrand/matrix/MatrixOps.h>
#include <velstrand/matrix/Vector.h>
#include <velstrand/text/MatrixText.h>
#include <velstrand/text/RealText.h>
#include "InnerEstimate.h"
#include "LeastSquares.h"
#include "MemoryEstimate.h"
#include "PenroseResidual.h"
#include "RealInput.h"
#include "StepObserver.h"

namespace velstrand {
namespace {

// The shortest text that reads back to v.
std::string Nearest(double v) {
  return ShortestText(v, TextRounding::Nearest);
}

// Column k of B as a column vector.
IntervalVectorCol ColumnOf(const IntervalMatrix& B, std::int32_t k) {
  IntervalVectorCol b(B.RowSize());
  for (std::int32_t i = 0; i < B.RowSize(); ++i) {
    b.Row(i)[0] = B.At(i, k);
  }
  return b;
}

// Sets column k of X to the n x 1 matrix x.
void SetColumn(IntervalMatrix& X, std::int32_t k, const IntervalMatrix& x) {
  for (std::int32_t i = 0; i < x.RowSize(); ++i) {
    X.Row(i)[k] = x.At(i, 0);
  }
}

// The enclosure of the request: the hull method without a bisection on the control's threads
// with its inner intervals and statistics, otherwise ComputeEnclosureControlled, with Inner
// together with the parametric enclosure's inner intervals where it ran.
void Enclose(const IntervalMatrix& A, const ComputeRequest& request, const ComputeControl& control,
             ComputeOutcome& outcome) {
  if (request.Pinv.Method == PinvMethod::Hull && !request.Pinv.BisectDepth) {
    SharpHullOptions hull;
    hull.MaxDepth = request.Pinv.HullDepth.value_or(kDefaultHullDepth);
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
}

// x for every right-hand side, and with Inner its inner estimate.
void Solve(const IntervalMatrix& A, const ComputeRequest& request, ComputeOutcome& outcome) {
  const IntervalMatrix& B = *request.RightHand;
  try {
    SolveOptions solve;
    solve.Method = request.Pinv.Method;
    solve.IntersectTransp = request.Pinv.IntersectTransp;
    solve.TransposeWide = request.Pinv.TransposeWide;
    solve.PseudoInverse = outcome.Result.HasStorage() ? &outcome.Result : nullptr;
    outcome.Solution = IntervalMatrix(A.ColSize(), B.ColSize());
    for (std::int32_t k = 0; k < B.ColSize(); ++k) {
      SetColumn(outcome.Solution, k, SolveLeastSquares(A, ColumnOf(B, k), solve));
    }
  } catch (const Cancelled&) {
    throw;
  } catch (...) {
    outcome.Solution = IntervalMatrix();
    outcome.SolveFailure = std::current_exception();
    return;
  }
  try {
    outcome.SolutionWidth = MaxWidthUp(outcome.Solution);
  } catch (const NumericError&) {
    outcome.WidthFailure = std::current_exception();
  }
  if (!request.Inner || outcome.AccuracyFailure || outcome.InnerFailure) {
    return;
  }
  try {
    outcome.SolutionInner = IntervalMatrix(A.ColSize(), B.ColSize());
    for (std::int32_t k = 0; k < B.ColSize(); ++k) {
      SetColumn(outcome.SolutionInner, k, InnerEstimateSolve(A, ColumnOf(B, k)));
    }
  } catch (const Cancelled&) {
    throw;
  } catch (...) {
    outcome.SolutionInner = IntervalMatrix();
    outcome.SolutionInnerFailure = std::current_exception();
  }
}

}  // namespace

ComputeOutcome RunComputation(const IntervalMatrix& A, const ComputeRequest& request,
                              const ComputeControl& control) {
  ComputeOutcome outcome;
  outcome.Started = std::chrono::steady_clock::now();
  try {
    const FloatStateGuard state;
    CheckRequestMemory(A.RowSize(), A.ColSize(), request, control.Threads);
    CheckRealElements(A);
    if ((request.RightHand && request.RightHand->RowSize() != A.RowSize()) ||
        (request.KnownResult && (request.KnownResult->RowSize() != A.ColSize() ||
                                 request.KnownResult->ColSize() != A.RowSize()))) {
      throw NumericError(kWrongSize);
    }
    try {
      outcome.InputWidth = MaxWidthUp(A);
    } catch (const NumericError&) {
      outcome.WidthFailure = std::current_exception();
    }
    if (request.Eps) {
      outcome.Widened = WidenByEps(A, *request.Eps);
    }
    const IntervalMatrix& a = request.Eps ? outcome.Widened : A;
    // The augmented solve encloses x without the pseudo-inverse, which is then computed only
    // for the figures that show it, or by the solve when its direct enclosure is not verified.
    const bool solve_only = request.RightHand && request.Pinv.Method == PinvMethod::Augmented &&
                            !request.Pinv.BisectDepth && !request.Accuracy && !request.Inner;
    if (request.KnownResult) {
      outcome.Result = *request.KnownResult;
    } else if (!solve_only) {
      Enclose(a, request, control, outcome);
    }
    try {
      outcome.ResultWidth = MaxWidthUp(outcome.Result);
    } catch (const NumericError&) {
      outcome.WidthFailure = std::current_exception();
    }
    // The steps after the enclosure end at their next step once a stop is requested.
    ColumnCounter checkpoints(control.Stop, nullptr);
    const StepObserverScope scope(&checkpoints);
    checkpoints.Checkpoint();
    if (request.Accuracy) {
      try {
        outcome.Accuracy = PenroseResidual(a, outcome.Result);
      } catch (const Cancelled&) {
        throw;
      } catch (...) {
        outcome.AccuracyFailure = std::current_exception();
      }
    }
    outcome.Finished = std::chrono::steady_clock::now();
    if (request.Inner && !outcome.AccuracyFailure) {
      const std::int32_t m = a.RowSize();
      const std::int32_t n = a.ColSize();
      outcome.InnerElements = static_cast<std::int64_t>(m) * n;
      outcome.InnerSampled = DefaultInnerDerivativeElements(m, n);
      try {
        outcome.Inner = InnerEstimate(a);
      } catch (const Cancelled&) {
        throw;
      } catch (...) {
        outcome.InnerFailure = std::current_exception();
      }
    }
    if (request.RightHand) {
      Solve(a, request, outcome);
    }
  } catch (const Cancelled&) {
    outcome.Cancelled = true;
  } catch (...) {
    outcome.Failure = std::current_exception();
  }
  outcome.Ended = std::chrono::steady_clock::now();
  return outcome;
}

IntervalMatrix WidenByEps(const IntervalMatrix& A, double eps) {
  try {
    return EpsExtend(A, eps);
  } catch (const NumericError& error) {
    if (std::string_view(error.what()) != kLBoundAboveUBound) {
      throw;
    }
    // The same bounds as the extension forms them, rounded to nearest.
    for (std::int32_t i = 0; i < A.RowSize(); ++i) {
      const Interval* row = A.Row(i);
      for (std::int32_t j = 0; j < A.ColSize(); ++j) {
        const double lower = row[j].LBound - eps;
        const double upper = row[j].UBound + eps;
        if (lower > upper) {
          throw NumericError(std::string(kLBoundAboveUBound) + ": eps " + Nearest(eps) +
                             " turns element (" + std::to_string(i + 1) + "," +
                             std::to_string(j + 1) + ") " + RoundTripIntervalText(row[j]) +
                             " into [" + Nearest(lower) + "; " + Nearest(upper) + "]");
        }
      }
    }
    throw;
  }
}

double MachineEpsilon() {
  const FloatStateGuard state;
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
