// ModuleCompute: the computation behind velstrand.pinv, solve and inner_estimate.
#include "ModuleCompute.h"

#include <chrono>

#include "matrix/MatrixOps.h"
#include "pinv/ComputeControl.h"
#include "pinv/InnerEstimate.h"
#include "pinv/ParallelBisection.h"

namespace velstrand::python {

ModuleOutcome ComputeAsCli(const ModuleRequest& request, std::stop_token stop) {
  ModuleOutcome outcome;
  const auto start = std::chrono::steady_clock::now();
  outcome.Widened = request.Eps ? EpsExtend(request.A, *request.Eps) : request.A;
  const IntervalMatrix& A = outcome.Widened;
  if (request.Enclosure) {
    ComputeOptions run;
    run.Threads = request.Threads;
    run.Stop = stop;
    const bool transposeWide = true;
    outcome.P =
        request.BisectDepth > 0
            ? PseudoInverseBisectParallel(A, request.Method, request.Intersect, transposeWide,
                                          request.BisectDepth, 0, run)
            : ComputeEnclosureControlled(A, request.Method, request.Intersect, transposeWide, run);
    if (request.RightHand) {
      outcome.X = Product(outcome.P, *request.RightHand);
    }
  }
  outcome.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (request.Inner) {
    ColumnCounter checkpoints(stop, nullptr);
    const ColumnObserverScope scope(&checkpoints);
    checkpoints.Checkpoint();
    outcome.Inner = InnerEstimate(A);
  }
  return outcome;
}

}  // namespace velstrand::python
