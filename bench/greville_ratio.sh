#!/usr/bin/env bash
# Times velstrand-cli's interval Greville against the native plain-double Greville floor
# (velstrand_greville_floor), whole processes, text in and out, on the same diagonally dominant
# N x N matrix: RUNS runs of each in turn, the best wall-clock and user+sys times of each, and
# their ratios, with the machine's load before and after.
#   bench/greville_ratio.sh [BUILD_DIR] [N] [RUNS] [OTHER_CLI]   (defaults build/release 200 5)
# The ratio that counts runs the one recursion both programs run (--no-intersect); the line
# after it is velstrand-cli's default, which also runs the recursion on A^T and intersects.
# OTHER_CLI, another build of velstrand-cli (an earlier commit, say), is timed the same way in
# the same rounds, for a before-and-after comparison taken under the same load.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/release}
n=${2:-200}
runs=${3:-5}
other=${4:-}
cli="$build/cli/velstrand-cli"
floor="$build/bench/velstrand_greville_floor"
for program in "$cli" "$floor" ${other:+"$other"}; do
  [[ -x $program ]] || { echo "no $program: configure with -DVELSTRAND_BUILD_BENCH=ON and build" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$floor" --dominant "$n" > "$work/A.txt"

# best_of NAME COMMAND...: runs COMMAND, output discarded, and keeps the least wall-clock and
# the least user+sys seconds under NAME.
declare -A best_wall best_cpu
best_of() {
  local name=$1 times wall cpu
  shift
  times=$( { TIMEFORMAT='%R %U %S'; time "$@" > /dev/null; } 2>&1 | tail -n 1)
  read -r wall user sys <<< "$times"
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.3f", u + s }')
  if [[ -z ${best_wall[$name]:-} ]] || awk -v a="$wall" -v b="${best_wall[$name]}" 'BEGIN { exit !(a < b) }'; then
    best_wall[$name]=$wall
  fi
  if [[ -z ${best_cpu[$name]:-} ]] || awk -v a="$cpu" -v b="${best_cpu[$name]}" 'BEGIN { exit !(a < b) }'; then
    best_cpu[$name]=$cpu
  fi
}

echo "Greville, $n x $n, best of $runs; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
best_of warm "$cli" pinv --method greville --no-intersect "$work/A.txt"
for ((run = 0; run < runs; ++run)); do
  best_of floor "$floor" "$work/A.txt"
  best_of greville "$cli" pinv --method greville --no-intersect "$work/A.txt"
  best_of default "$cli" pinv --method greville "$work/A.txt"
  if [[ -n $other ]]; then
    best_of other_greville "$other" pinv --method greville --no-intersect "$work/A.txt"
    best_of other_default "$other" pinv --method greville "$work/A.txt"
  fi
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", a / b }'; }
printf '%-58s %9s %9s %9s %9s\n' "program" "wall s" "cpu s" "wall/floor" "cpu/floor"
printf '%-58s %9s %9s\n' "velstrand_greville_floor (plain doubles, -march=native)" \
  "${best_wall[floor]}" "${best_cpu[floor]}"
printf '%-58s %9s %9s %9s %9s\n' "velstrand-cli pinv --method greville --no-intersect" \
  "${best_wall[greville]}" "${best_cpu[greville]}" \
  "$(ratio "${best_wall[greville]}" "${best_wall[floor]}")" \
  "$(ratio "${best_cpu[greville]}" "${best_cpu[floor]}")"
printf '%-58s %9s %9s %9s %9s\n' "velstrand-cli pinv --method greville (with A^T)" \
  "${best_wall[default]}" "${best_cpu[default]}" \
  "$(ratio "${best_wall[default]}" "${best_wall[floor]}")" \
  "$(ratio "${best_cpu[default]}" "${best_cpu[floor]}")"
if [[ -n $other ]]; then
  printf '%-58s %9s %9s %9s %9s\n' "OTHER_CLI --no-intersect" \
    "${best_wall[other_greville]}" "${best_cpu[other_greville]}" \
    "$(ratio "${best_wall[other_greville]}" "${best_wall[floor]}")" \
    "$(ratio "${best_cpu[other_greville]}" "${best_cpu[floor]}")"
  printf '%-58s %9s %9s %9s %9s\n' "OTHER_CLI (with A^T)" \
    "${best_wall[other_default]}" "${best_cpu[other_default]}" \
    "$(ratio "${best_wall[other_default]}" "${best_wall[floor]}")" \
    "$(ratio "${best_cpu[other_default]}" "${best_cpu[floor]}")"
fi
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
