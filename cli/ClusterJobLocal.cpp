// ClusterJob without MPI: every run is one process alone.
#include "ClusterJob.h"

namespace velstrand::cli {

int RunInJob(int& /*argc*/, char**& /*argv*/, const std::function<int()>& command) {
  return command();
}

IntervalMatrix PseudoInverseBisectInJob(const IntervalMatrix& A,
                                        const ClusterBisectOptions& options) {
  return PseudoInverseBisectAlone(A, options);
}

}  // namespace velstrand::cli
