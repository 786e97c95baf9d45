// ClusterJob with MPI: joins the job when started by an MPI launcher and serves rank 0.
#include "ClusterJob.h"

#include <mpi.h>

#include <cstdio>
#include <cstdlib>

#include <velstrand/cluster/ClusterBisection.h>
#include <velstrand/pinv/ParallelBisection.h>

namespace velstrand::cli {
namespace {

// Set while this process is part of an MPI job.
bool in_job = false;

// Open MPI's mpirun, PMIx launchers (srun --mpi=pmix, prterun) and PMI ones (MPICH's
// Hydra, srun --mpi=pmi2) each set one of these in every process they start. A process
// started from a shell does not join a job, and so starts as fast as a build without MPI.
bool StartedByMpiLauncher() {
  for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_RANK", "PMI_SIZE"}) {
    if (std::getenv(name) != nullptr) {
      return true;
    }
  }
  return false;
}

}  // namespace

int RunInJob(int& argc, char**& argv, const std::function<int()>& command) {
  if (!StartedByMpiLauncher()) {
    return command();
  }
  // Only the main thread of each process calls MPI; the threads of a bisection do not.
  int provided = MPI_THREAD_SINGLE;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  if (provided < MPI_THREAD_FUNNELED) {
    std::fprintf(stderr, "velstrand-cli: the MPI library does not allow threads\n");
    MPI_Abort(MPI_COMM_WORLD, 1);
  }
  in_job = true;
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  int status = 0;
  if (rank == 0) {
    status = command();
    cluster::ReleaseClusterWorkers();
  } else {
    cluster::ServeBisectionSubtrees();
  }
  in_job = false;
  MPI_Finalize();
  return status;
}

IntervalMatrix PseudoInverseBisectInJob(const IntervalMatrix& A, const PinvOptions& options,
                                        const ComputeControl& control) {
  if (in_job) {
    return cluster::PseudoInverseBisectCluster(A, options, control);
  }
  return PseudoInverseBisectParallel(A, options, control);
}

}  // namespace velstrand::cli
