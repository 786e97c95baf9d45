// ModuleCompute: the computation behind velstrand.pinv, solve and inner_estimate.
#include "ModuleCompute.h"

#include <chrono>
#include <utility>

#include "matrix/MatrixOps.h"
#include "matrix/Vector.h"
#include "pinv/Computation.h"
#include "pinv/ComputeControl.h"
#include "pinv/InnerEstimate.h"
#include "pinv/LeastSquares.h"

namespace velstrand::python {

// Computes in two stages that share the widened matrix: RunComputation encloses the
// pseudo-inverse, then SolveLeastSquares takes that enclosure for one right-hand side after
// another. Both stages watch the same stop token, the first through ComputeControl and the second
// through a ColumnCounter installed as step observer. RunComputation hands back a stop or a
// failure as a value, which is thrown from here, so a partly filled outcome is not returned.
// InnerEstimateAsCli applies the same widening and observer to the inner estimate alone.
ModuleOutcome ComputeAsCli(const ModuleRequest& request, std::stop_token stop) {
  ModuleOutcome outcome;
  const auto start = std::chrono::steady_clock::now();
  outcome.Widened = request.Eps ? EpsExtend(request.A, *request.Eps) : request.A;
  const IntervalMatrix& A = outcome.Widened;

  ComputeRequest compute;
  compute.Pinv = request.Pinv;
  // The accuracy is computed on demand, by the module's penrose_residual.
  compute.Accuracy = false;
  ComputeControl control;
  control.Threads = request.Threads;
  control.Stop = stop;
  ComputeOutcome run = RunComputation(A, compute, control);
  if (run.Cancelled) {
    throw Cancelled();
  }
  if (run.Failure) {
    std::rethrow_exception(run.Failure);
  }
  outcome.P = std::move(run.Result);
  outcome.Inner = std::move(run.HullInner);

  if (request.RightHand) {
    const IntervalMatrix& B = *request.RightHand;
    ColumnCounter checkpoints(stop, nullptr);
    const StepObserverScope scope(&checkpoints);
    SolveOptions solve;
    solve.Method = request.Pinv.Method;
    solve.IntersectTransp = request.Pinv.IntersectTransp;
    solve.TransposeWide = request.Pinv.TransposeWide;
    // Points into outcome, so P must already hold the moved result and stay in place until the
    // loop ends.
    solve.PseudoInverse = &outcome.P;
    outcome.X = IntervalMatrix(A.ColSize(), B.ColSize());
    // Each column of B is solved by itself: a 3 x 2 B takes two solves, filling columns 0 and 1 of
    // X.
    for (std::int32_t k = 0; k < B.ColSize(); ++k) {
      IntervalVectorCol b(B.RowSize());
      for (std::int32_t i = 0; i < B.RowSize(); ++i) {
        b.Row(i)[0] = B.At(i, k);
      }
      const IntervalMatrix x = SolveLeastSquares(A, b, solve);
      for (std::int32_t i = 0; i < x.RowSize(); ++i) {
        outcome.X.Row(i)[k] = x.At(i, 0);
      }
    }
  }
  outcome.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return outcome;
}

IntervalMatrix InnerEstimateAsCli(const IntervalMatrix& A, std::optional<double> eps,
                                  std::stop_token stop) {
  const IntervalMatrix widened = eps ? EpsExtend(A, *eps) : A;
  ColumnCounter checkpoints(std::move(stop), nullptr);
  const StepObserverScope scope(&checkpoints);
  checkpoints.Checkpoint();
  return InnerEstimate(widened);
}

}  // namespace velstrand::python
