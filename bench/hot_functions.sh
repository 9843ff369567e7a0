#!/usr/bin/env bash
# Writes cmake/console_hot_functions.txt: the functions and the static data
# (symbol names) that a whole RISTAL run of the bundled ODE example touches,
# start-up, compile, fit, statistics and result files, from a run under
# valgrind's lackey of the RISTAL in build/bench-ristal (built by
# bench/ristal_run_cpu.sh). The console programs are linked with these first
# (cmake/Linking.cmake): the code and constants a small run touches then lie
# on fewer pages, and under this machine's hypervisor the first touch of
# every page costs microseconds. Run it again when the code of a run has
# changed much; names it no longer finds in a program are skipped at the link.
#   bench/hot_functions.sh
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"
ristal="$TARVONA_ROOT/build/bench-ristal/ristal/RISTAL"
[ -x "$ristal" ] || { echo "build $ristal first (bench/ristal_run_cpu.sh)"; exit 1; }
scratch=$(mktemp -d /tmp/tarvona_hot_XXXXXX)
trap 'rm -rf "$scratch"' EXIT
cp "$TARVONA_ROOT"/examples/decay_ode/* "$scratch/"
# Every address the run touches: instructions and data.
(cd "$scratch" && valgrind --tool=lackey --trace-mem=yes --log-file="$scratch/trace" "$ristal" >/dev/null 2>&1)
awk '/^(I | [LSM] )/ { split($2, a, ","); print a[1] }' "$scratch/trace" | sort -u > "$scratch/addresses"
python3 - "$scratch/addresses" "$ristal" > "$TARVONA_ROOT/cmake/console_hot_functions.txt" <<'PY'
import bisect, subprocess, sys
touched = [int(a, 16) for a in open(sys.argv[1]) if a.strip()]
# Functions and the program's own data (read-only tables and constants,
# initialised and zeroed data); symbols with a size, in address order.
symbols = []
for line in subprocess.run(['nm', '-S', '-n', sys.argv[2]], capture_output=True, text=True).stdout.splitlines():
    f = line.split()
    if len(f) == 4 and f[2] in 'tTwWrRdDbB':
        symbols.append((int(f[0], 16), int(f[1], 16), f[3]))
symbols.sort()
starts = [s[0] for s in symbols]
names = set()
for a in touched:
    i = bisect.bisect_right(starts, a) - 1
    # Large objects (above 64 KB) stay where they are: only their first
    # pages are touched, and they are kept apart from the small data.
    if i >= 0 and a < symbols[i][0] + symbols[i][1] and symbols[i][1] <= 65536:
        names.add(symbols[i][2])
print('\n'.join(sorted(names)))
PY
echo "$(wc -l < "$TARVONA_ROOT/cmake/console_hot_functions.txt") symbols in cmake/console_hot_functions.txt"
