// ClusterJob: velstrand-cli as one process alone or as the processes of an MPI job.
#pragma once

#include <cstdint>
#include <functional>

#include <velstrand/matrix/Matrix.h>
#include <velstrand/pinv/ComputeControl.h>
#include <velstrand/pinv/Enclosure.h>
#include <velstrand/pinv/ParallelBisection.h>

namespace velstrand::cli {

// What the processes of a job sent each other during one bisection.
struct ClusterTraffic {
  std::uint64_t Bytes = 0;     // payload bytes, both directions
  std::uint64_t Messages = 0;  // messages, both directions
  std::uint64_t Subtrees = 0;  // subtrees handed out
};

struct ClusterBisectOptions {
  PinvMethod Method = PinvMethod::Greville;
  bool IntersectTransp = true;
  bool TransposeWide = true;
  int MaxDepth = 0;
  int Threads = 0;                      // threads of each process; 0: its hardware threads
  ComputeProgress* Progress = nullptr;  // leaves done of 2^MaxDepth
  ClusterTraffic* Traffic = nullptr;    // filled in by a bisection across a job
};

// Runs command and returns its exit status. In a build with MPI, a process started by an
// MPI launcher (mpirun, srun; told apart by the variables they set) joins the job first:
// rank 0 runs command and returns its status, every other rank computes the subtrees of
// rank 0's bisection until command has ended and returns 0. Otherwise the process runs
// command alone.
int RunInJob(int& argc, char**& argv, const std::function<int()>& command);

// The bisection of A, spread over every process of the job when called on rank 0 of a job
// of several, otherwise on the threads of this process alone; the same result bit for bit
// either way.
IntervalMatrix PseudoInverseBisectInJob(const IntervalMatrix& A,
                                        const ClusterBisectOptions& options);

// The bisection of A on the threads of this process alone.
inline IntervalMatrix PseudoInverseBisectAlone(const IntervalMatrix& A,
                                               const ClusterBisectOptions& options) {
  ComputeControl local;
  local.Threads = options.Threads;
  local.Progress = options.Progress;
  return PseudoInverseBisectParallel(A,
                                     PinvOptions{.Method = options.Method,
                                                 .IntersectTransp = options.IntersectTransp,
                                                 .TransposeWide = options.TransposeWide,
                                                 .BisectDepth = options.MaxDepth},
                                     local);
}

}  // namespace velstrand::cli
