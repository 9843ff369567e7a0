#!/usr/bin/env bash
# Times whole RISTAL runs of a problem as a process (start-up, model compile,
# the method, result files), as the median process CPU time of several runs,
# and reports what the run did from its result file. The problem is a
# directory holding ristal.dat and its model file; the default is
# examples/decay_ode, a least-squares fit of dy/dt = -k*y integrated by EXPRK5.
# A run is labelled by its method code (simulation, fit, experimental design).
# The script fails when RISTAL reports an error: an error line on the console,
# a stop text other than the plain "Stop RISTAL", a non-zero exit status or a
# non-zero return code in the result file.
#   bench/ristal_fit.sh [problem-directory] [runs]
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"

problem=$(cd "${1:-$TARVONA_ROOT/examples/decay_ode}" && pwd)
runs=${2:-10}

build="$TARVONA_ROOT/build/bench-ristal"
cmake -S "$TARVONA_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DTARVONA_TESTS=OFF -DTARVONA_GUI=OFF >/dev/null
cmake --build "$build" --target RISTAL --parallel "${TARVONA_JOBS:-$(nproc)}" >/dev/null
ristal="$build/ristal/RISTAL"

scratch=$(mktemp -d /tmp/tarvona_bench_XXXXXX)
trap 'rm -rf "$scratch"' EXIT
cp "$problem"/* "$scratch/"
cd "$scratch"
base=$(sed -n 1p ristal.dat | sed 's/[[:space:]]*$//')
method=$(awk '/^METHOD/ { print substr($0, 11, 5) + 0; exit }' ristal.dat)
case "$method" in
  0) what="simulation" ;;
  1 | 2 | 3 | 4 | 5) what="fit" ;;
  6 | 7) what="experimental design" ;;
  *) what="run (method $method)" ;;
esac

# One run first: it must succeed before it is timed.
status=0
"$ristal" > console.txt 2>&1 || status=$?
if [ "$status" -ne 0 ] || grep -q '\*\*\* ERROR' console.txt || [ "$(tail -n 1 console.txt)" != "Stop RISTAL" ]; then
  echo "RISTAL failed on $problem (exit status $status):"
  cat console.txt
  exit 1
fi
# The result file ends with the four evaluation counters, the return code
# and the CPU time of the estimation.
mapfile -t tail < <(tail -n 6 "$base.res" | tr -d ' ')
if [ "${tail[4]}" != "0" ]; then
  echo "RISTAL's $what of $problem ended with return code ${tail[4]}:"
  cat console.txt
  exit 1
fi

echo "RISTAL $what of $problem ($base), median process CPU of $runs runs:"
python3 "$TARVONA_ROOT/bench/process_cpu.py" --runs "$runs" -- "ristal=$ristal" | sed '$d'
echo "right-hand sides ${tail[0]}, Jacobians ${tail[1]}, residual evaluations ${tail[2]}," \
     "gradient evaluations ${tail[3]}, return code ${tail[4]}, CPU of the $what itself ${tail[5]} s"
