#!/usr/bin/env bash
# The process CPU time of an empty dynamically linked C++ program on this
# machine now (median of interleaved runs, bench/process_cpu.py): the
# yardstick written beside every ratio of docs/notes/performance.md, as the
# cost of starting a program varies from machine to machine and with load.
#   bench/empty_program_cpu.sh [runs]      (default 51)
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"
runs=${1:-51}
dir=$(mktemp -d /tmp/tarvona_empty_XXXXXX)
trap 'rm -rf "$dir"' EXIT
printf 'int main() {}\n' > "$dir/empty_program.cpp"
"${CXX:-c++}" -O2 -o "$dir/empty_program" "$dir/empty_program.cpp"
python3 "$TARVONA_ROOT/bench/process_cpu.py" --runs "$runs" -- "empty_program=$dir/empty_program" | sed '$d'
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
