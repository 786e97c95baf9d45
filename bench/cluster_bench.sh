#!/usr/bin/env bash
# Runs velstrand_cluster_bench under mpirun on 1, 2 and 3 processes of this machine (each
# process on every hardware thread) and prints the machine's load before each run.
#   bench/cluster_bench.sh [BUILD_DIR] [benchmark options...]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/release}
shift || true
bench="$build/bench/velstrand_cluster_bench"
[[ -x $bench ]] || { echo "no $bench: build with MPI first" >&2; exit 2; }

# Open MPI starts processes as root only when told that it is meant.
if [[ $(id -u) -eq 0 ]]; then
  export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
fi

for processes in 1 2 3; do
  echo "== $processes process(es); load: $(uptime | sed 's/.*load average: //')"
  # Unbound, so that each process may use every core; more processes than cores allowed.
  mpirun --oversubscribe --bind-to none -np "$processes" "$bench" "$@"
done
