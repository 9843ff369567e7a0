#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer, AddressSanitizer and UBSan
# and runs each for the given number of seconds (default 60), all at once.
# Fails when a target finds a crash, a hang (10 s for one input), a
# sanitizer report or a stop of the process; the input that did it is kept
# in build/fuzz/findings/<target>/. The corpora grow in build/fuzz/corpus/,
# seeded from examples/ and the test fixtures. Not part of scripts/test.sh.
set -euo pipefail
source "$(dirname "$0")/common.sh"

seconds=${1:-60}
build="$TARVONA_ROOT/build/fuzz"
tarvona_install clang libclang-rt-dev
CC=clang CXX=clang++ cmake -S "$TARVONA_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARVONA_FUZZ=ON -DTARVONA_TESTS=OFF -DTARVONA_GUI=OFF >/dev/null

# Each target and where its seeds come from.
declare -A seeds=(
  [fuzz_syminp]="examples/*/*.fun tests/lumek/models/*.fun tests/lumek/golden/*.fun"
  [fuzz_ristal_problem]="examples/*/ristal.dat"
  [fuzz_velmor_problem]="examples/*/velmor.dat fuzz/seeds/velmor/*.dat"
)
targets=("${!seeds[@]}")
cmake --build "$build" --parallel "${TARVONA_JOBS:-$(nproc)}" --target "${targets[@]}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
pids=()
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t" seed_dir="$build/seeds/$t" findings="$build/findings/$t"
  mkdir -p "$corpus" "$seed_dir" "$findings"
  (cd "$TARVONA_ROOT" && for f in ${seeds[$t]}; do [ -f "$f" ] && cp "$f" "$seed_dir/"; done) || true
  "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -max_len=16384 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "$seed_dir" >"$build/$t.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "$t: clean ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$build/$t.log" | grep -o '[0-9]*$') inputs)"
  else
    status=1
    echo "$t: FINDING (log: $build/$t.log, inputs: $build/findings/$t/)"
    grep -m1 -E "ERROR: |runtime error|==ERROR|deadly signal|timeout|stopped the process" "$build/$t.log" || true
  fi
done
exit $status
