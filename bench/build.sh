#!/usr/bin/env bash
# Builds the benchmark programs (Release, -DTARVONA_BENCH=ON) after
# installing what they need, the peers they are compared with included:
# SUNDIALS' CVODE and ARKODE (libsundials-dev), NLopt's SLSQP (libnlopt-dev)
# and MINPACK's lmder (libcminpack-dev). A benchmark whose peer the build
# still does not find runs the project's code alone, and the configure step
# and the benchmark itself say so.
#   bench/build.sh [build-dir] [cmake options...]      (default build/bench)
# The programs are then build-dir/bench/bench_<name>.
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"
TARVONA_BENCH_PEERS=(libsundials-dev libnlopt-dev libcminpack-dev)
build=${1:-$TARVONA_ROOT/build/bench}
[ $# -gt 0 ] && shift
tarvona_install "${TARVONA_BENCH_PEERS[@]}"
cmake -S "$TARVONA_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVONA_TESTS=OFF \
      -DTARVONA_BENCH=ON "$@"
cmake --build "$build" --parallel "${TARVONA_JOBS:-$(nproc)}"
