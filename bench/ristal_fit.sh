#!/usr/bin/env bash
# Times a whole RISTAL fit of a small ODE model as a process, start-up,
# model compile and result files included, and reports the evaluations the
# fit made (from its result file). The problem is a directory holding
# ristal.dat and its model file; the default is examples/decay_ode, a
# least-squares fit of dy/dt = -k*y integrated by EXPRK5.
#   bench/ristal_fit.sh [problem-directory] [runs]
# farm-bench does the timing where it is installed; elsewhere a plain loop
# reports the CPU time of each run.
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"

problem=$(cd "${1:-$TARVONA_ROOT/examples/decay_ode}" && pwd)
runs=${2:-10}

build="$TARVONA_ROOT/build/bench-ristal"
cmake -S "$TARVONA_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DTARVONA_TESTS=OFF -DTARVONA_GUI=OFF >/dev/null
cmake --build "$build" --target RISTAL --parallel "$(nproc)" >/dev/null
ristal="$build/ristal/RISTAL"

scratch=$(mktemp -d /tmp/tarvona_bench_XXXXXX)
trap 'rm -rf "$scratch"' EXIT
cp "$problem"/* "$scratch/"
cd "$scratch"
base=$(sed -n 1p ristal.dat | sed 's/[[:space:]]*$//')

echo "RISTAL fit of $problem ($base), $runs runs"
if command -v farm-bench >/dev/null; then
  farm-bench -n "$runs" -- "$ristal"
else
  TIMEFORMAT="  %R s wall, %U s user, %S s system"
  for ((i = 1; i <= runs; i++)); do
    time "$ristal" >/dev/null
  done
fi

# The result file ends with the four evaluation counters, the return code
# and the CPU time of the estimation.
mapfile -t tail < <(tail -n 6 "$base.res" | tr -d ' ')
echo "right-hand sides ${tail[0]}, Jacobians ${tail[1]}, residual evaluations ${tail[2]}," \
     "gradient evaluations ${tail[3]}, return code ${tail[4]}, estimation CPU ${tail[5]} s"
