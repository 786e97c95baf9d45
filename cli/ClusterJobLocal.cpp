// ClusterJob without MPI: every run is one process alone.
#include "ClusterJob.h"

#include <velstrand/pinv/ParallelBisection.h>

namespace velstrand::cli {

int RunInJob(int& /*argc*/, char**& /*argv*/, const std::function<int()>& command) {
  return command();
}

IntervalMatrix PseudoInverseBisectInJob(const IntervalMatrix& A, const PinvOptions& options,
                                        const ComputeControl& control) {
  return PseudoInverseBisectParallel(A, options, control);
}

}  // namespace velstrand::cli
