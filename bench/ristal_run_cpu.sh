#!/usr/bin/env bash
# The process CPU time of whole RISTAL runs against that of an empty C++
# program started the same way, medians of interleaved runs:
#   - the bundled ODE example (examples/decay_ode): start-up, model compile,
#     fit, statistics and all result files;
#   - a run that only reads an invalid problem file (start-up alone).
# Every run of the example must leave the same result files (the CPU-time
# fields of the result and performance files masked), and the same as a
# reference RISTAL's (another version's build) when one is given; their
# checksum is printed so that runs of different versions can be compared.
# A reference RISTAL is also timed on the example in the same rounds.
#   bench/ristal_run_cpu.sh [runs] [reference-RISTAL]      (default 21 runs)
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"

runs=${1:-21}
reference=${2:+$(realpath "$2")}
build="$TARVONA_ROOT/build/bench-ristal"
cmake -S "$TARVONA_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DTARVONA_TESTS=OFF -DTARVONA_GUI=OFF >/dev/null
cmake --build "$build" --target RISTAL --parallel "${TARVONA_JOBS:-$(nproc)}" >/dev/null
ristal="$build/ristal/RISTAL"
empty="$build/empty_program"
printf 'int main() {}\n' > "$build/empty_program.cpp"
"${CXX:-c++}" -O2 -o "$empty" "$build/empty_program.cpp"

scratch=$(mktemp -d /tmp/tarvona_bench_XXXXXX)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/example" "$scratch/invalid" "$scratch/results"
cp "$TARVONA_ROOT"/examples/decay_ode/* "$scratch/example/"
printf 'not a problem file\n' > "$scratch/invalid/ristal.dat"

# The files one run writes (not the problem's own files), CPU times masked:
# the last line of the result file and the last field of the performance row.
inputs=" $(ls "$scratch/example" | tr '\n' ' ') "
masked_results() {
  local f
  for f in $(ls "$1" | sort); do
    case "$inputs" in *" $f "*) continue ;; esac
    case "$f" in
      *.res) echo "== $f"; sed '$d' "$1/$f" ;;
      *.pfm) echo "== $f"; sed 's/&[^&]*\\\\[[:space:]]*$/\&/' "$1/$f" ;;
      *) echo "== $f"; cat "$1/$f" ;;
    esac
  done
}

# The check after every timed run of the example.
{ echo "inputs='$inputs'"; declare -f masked_results; echo "masked_results . | cmp -s - '$scratch/reference.txt'"; } > "$scratch/check.sh"

# A reference run: it must end without an error message.
(cd "$scratch/example" && "$ristal" > "$scratch/console.txt")
if grep -q '\*\*\* ERROR' "$scratch/console.txt"; then
  echo "RISTAL reports an error on the example:"; cat "$scratch/console.txt"; exit 1
fi
masked_results "$scratch/example" > "$scratch/reference.txt"
if [ -n "$reference" ]; then
  mkdir "$scratch/other"
  cp "$TARVONA_ROOT"/examples/decay_ode/* "$scratch/other/"
  (cd "$scratch/other" && "$reference" >/dev/null)
  if ! masked_results "$scratch/other" | cmp -s - "$scratch/reference.txt"; then
    echo "the result files differ from those of $reference:"
    masked_results "$scratch/other" | diff - "$scratch/reference.txt" | head -20
    exit 1
  fi
  echo "result files identical to those of $reference (CPU times masked)"
fi

echo "Process CPU, medians of $runs interleaved runs each:"
# The reference RISTAL, when given, runs the example in the same rounds.
reference_run=()
[ -n "$reference" ] && reference_run=("reference_example@$scratch/other=$reference")
out=$(python3 "$TARVONA_ROOT/bench/process_cpu.py" --runs "$runs" \
  --check "ristal_example=bash $scratch/check.sh" \
  -- "empty_program=$empty" "ristal_example@$scratch/example=$ristal" "ristal_invalid@$scratch/invalid=$ristal" \
  "${reference_run[@]}")
echo "$out" | sed '$d'
reference_example=0
eval "$(echo "$out" | tail -1)"
awk -v e="$empty_program" -v r="$ristal_example" -v i="$ristal_invalid" -v f="$reference_example" 'BEGIN {
  printf "whole run of the ODE example / empty program: %.2f\n", r / e
  if (f > 0) printf "the reference RISTAL'"'"'s run of the example / empty program: %.2f\n", f / e
  printf "invalid problem file (start-up) / empty program: %.2f\n", i / e }'
echo "result files identical in all $runs runs (CPU times masked), checksum $(md5sum < "$scratch/reference.txt" | cut -c1-12)"
