// ModuleCompute: the computation behind velstrand.pinv, solve and inner_estimate.
#include "ModuleCompute.h"

#include <utility>

#include <velstrand/pinv/ComputeControl.h>
#include <velstrand/pinv/InnerEstimate.h>
#include <velstrand/pinv/StepObserver.h>

namespace velstrand::python {

ComputeOutcome ComputeAsCli(const IntervalMatrix& A, const ComputeRequest& request, int threads,
                            std::stop_token stop) {
  ComputeControl control;
  control.Threads = threads;
  control.Stop = std::move(stop);
  ComputeOutcome outcome = RunComputation(A, request, control);
  if (outcome.Cancelled) {
    throw Cancelled();
  }
  for (const std::exception_ptr& failure : {outcome.Failure, outcome.SolveFailure}) {
    if (failure) {
      std::rethrow_exception(failure);
    }
  }
  return outcome;
}

IntervalMatrix InnerEstimateAsCli(const IntervalMatrix& A, std::optional<double> eps,
                                  std::stop_token stop) {
  const IntervalMatrix widened = eps ? WidenByEps(A, *eps) : A;
  ColumnCounter checkpoints(std::move(stop), nullptr);
  const StepObserverScope scope(&checkpoints);
  checkpoints.Checkpoint();
  return InnerEstimate(widened);
}

}  // namespace velstrand::python
