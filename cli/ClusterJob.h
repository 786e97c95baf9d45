// ClusterJob: velstrand-cli as one process alone or as the processes of an MPI job.
#pragma once

#include <functional>

#include <velstrand/matrix/Matrix.h>
#include <velstrand/pinv/ComputeControl.h>
#include <velstrand/pinv/Enclosure.h>

namespace velstrand::cli {

// Runs command and returns its exit status. In a build with MPI, a process started by an
// MPI launcher (mpirun, srun; told apart by the variables they set) joins the job first:
// rank 0 runs command and returns its status, every other rank computes the subtrees of
// rank 0's bisection until command has ended and returns 0. Otherwise the process runs
// command alone.
int RunInJob(int& argc, char**& argv, const std::function<int()>& command);

// The bisection of A, spread over every process of the job when called on rank 0 of a job
// of several, otherwise PseudoInverseBisectParallel on the threads of this process alone; the
// same outcome bit for bit either way, a stop request through control included. A hook for
// ComputeControl::Bisection.
IntervalMatrix PseudoInverseBisectInJob(const IntervalMatrix& A, const PinvOptions& options,
                                        const ComputeControl& control);

}  // namespace velstrand::cli
