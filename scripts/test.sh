#!/usr/bin/env bash
# Installs what is missing, builds everything with bounds-checked views and
# runs all tests. --sanitize runs the same under AddressSanitizer and UBSan.
# Further arguments go to ctest (for example -L lumek); TARVONA_JOBS sets
# the number of parallel build and test jobs (default: all cores).
set -euo pipefail
source "$(dirname "$0")/common.sh"

build="$TARVONA_ROOT/build/test"
opts=(-DTARVONA_CHECKED=ON -DTARVONA_TESTS=ON)
if [ "${1:-}" = "--sanitize" ]; then
  shift
  build="$TARVONA_ROOT/build/sanitize"
  opts+=(-DTARVONA_SANITIZE=ON)
  export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi

# clang: the tests check that the fuzz build's sources compile with it.
tarvona_install clang
tarvona_build "$build" "${opts[@]}"
export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest --output-on-failure --parallel "${TARVONA_JOBS:-$(nproc)}" "$@"
