#!/usr/bin/env bash
# Times whole velstrand-cli processes against NumPy's floating-point pinv and lstsq on the same
# shapes, side by side in one run, and the matrix text alone; prints medians and ratios.
#   bench/numpy_comparison.sh [BUILD_DIR] [RUNS]
#
# Cases: `pinv --method augmented` on random 800 x 400 and 1600 x 800 interval matrices against
# np.linalg.pinv, and `solve --method augmented` with one right-hand side at 1600 x 800 against
# np.linalg.lstsq (Debian's /usr/bin/python3, its NumPy on Debian's OpenBLAS with two threads, on
# random double matrices of the same shape made in the process). Each pair runs RUNS times in
# turn (default 5) after one warm-up of each; the table gives the medians of wall-clock and CPU
# (user + system) seconds, the medians of the pairwise ratios, and Velstrand's peak resident
# memory, all from /usr/bin/time. Last, the reading and the writing of a 1600 x 800 interval
# matrix inside one process (velstrand_text_bench, built with -DVELSTRAND_BUILD_BENCH=ON). The
# load average is printed before and after: on a loaded machine the wall-clock figures grow
# and the CPU figures are the steadier ones.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/release}
runs=${2:-5}
cli="$build/cli/velstrand-cli"
python=/usr/bin/python3
[[ -x $cli ]] || { echo "no $cli: build velstrand-cli first" >&2; exit 2; }
"$python" -c 'import numpy' 2>/dev/null || { echo "$python has no NumPy (scripts/deps)" >&2; exit 2; }
[[ -x /usr/bin/time ]] || { echo "no /usr/bin/time (Debian package time)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cli" generate 800 400 > "$work/A800.txt"
"$cli" generate 1600 800 > "$work/A1600.txt"
"$cli" generate 1600 1 > "$work/b1600.txt"

export OPENBLAS_NUM_THREADS=2
pinv='import sys, numpy as np; m, n = map(int, sys.argv[1:]); np.linalg.pinv(np.random.default_rng(1).uniform(-10, 10, (m, n)))'
lstsq='import sys, numpy as np; m, n = map(int, sys.argv[1:]); r = np.random.default_rng(1); np.linalg.lstsq(r.uniform(-10, 10, (m, n)), r.uniform(-10, 10, m), rcond=None)'

# timed LOG COMMAND...: runs COMMAND with its output discarded and appends
# "wall user system peak-KiB exit-status" to LOG.
timed() {
  local log=$1
  shift
  local status=0
  /usr/bin/time -o "$work/one" -f '%e %U %S %M %x' "$@" > /dev/null 2> "$work/stderr" || status=$?
  if ((status != 0)); then
    echo "failed ($status): $*" >&2
    cat "$work/stderr" >&2
    exit 1
  fi
  tail -n 1 "$work/one" >> "$log"
}

# pair NAME SHAPE VELSTRAND-ARGS -- NUMPY-SCRIPT M N
pair() {
  local name=$1 shape=$2
  shift 2
  local velstrand=()
  while [[ $1 != -- ]]; do
    velstrand+=("$1")
    shift
  done
  shift
  local script=$1 m=$2 n=$3
  : > "$work/v.log"
  : > "$work/p.log"
  timed "$work/warmup" "$cli" "${velstrand[@]}"
  timed "$work/warmup" "$python" -c "$script" "$m" "$n"
  for ((run = 0; run < runs; ++run)); do
    timed "$work/v.log" "$cli" "${velstrand[@]}"
    timed "$work/p.log" "$python" -c "$script" "$m" "$n"
  done
  "$python" - "$name" "$shape" "$work/v.log" "$work/p.log" <<'EOF'
import statistics
import sys

name, shape, velstrand_log, numpy_log = sys.argv[1:]


def runs(path):
    rows = [line.split() for line in open(path) if line.strip()]
    return [(float(r[0]), float(r[1]) + float(r[2]), int(r[3])) for r in rows]


v = runs(velstrand_log)
p = runs(numpy_log)
med = statistics.median
wall_ratio = med(a[0] / b[0] for a, b in zip(v, p))
cpu_ratio = med(a[1] / b[1] for a, b in zip(v, p))
print(f"| {name} | {shape} | {med(a[0] for a in v):.2f} s / {med(a[1] for a in v):.2f} s "
      f"| {med(b[0] for b in p):.2f} s / {med(b[1] for b in p):.2f} s "
      f"| {wall_ratio:.2f}x / {cpu_ratio:.2f}x | {max(a[2] for a in v) / 1024:.0f} MiB |")
EOF
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg); $runs runs of each command after a warm-up"
echo "| command | shape | Velstrand wall / CPU | NumPy wall / CPU | ratio wall / CPU | Velstrand peak |"
echo "|---|---|---|---|---|---|"
pair '`pinv --method augmented` vs `pinv`' '800 x 400' \
  pinv --method augmented "$work/A800.txt" -- "$pinv" 800 400
pair '`pinv --method augmented` vs `pinv`' '1600 x 800' \
  pinv --method augmented "$work/A1600.txt" -- "$pinv" 1600 800
pair '`solve --method augmented` vs `lstsq`' '1600 x 800, one b' \
  solve --method augmented --rhs "$work/b1600.txt" "$work/A1600.txt" -- "$lstsq" 1600 800
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

text_bench="$build/bench/velstrand_text_bench"
if [[ -x $text_bench ]]; then
  echo "Reading and writing a 1600 x 800 interval matrix (wall-clock, both cores):"
  "$text_bench" --benchmark_filter='/1600/800' --benchmark_repetitions="$runs" \
    --benchmark_report_aggregates_only=true 2>/dev/null | grep -E '_(median|mean) '
  echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
else
  echo "no $text_bench: configure with -DVELSTRAND_BUILD_BENCH=ON for the text figures"
fi
