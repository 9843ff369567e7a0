#!/usr/bin/env bash
# Writes cmake/console_hot_functions.txt: the project's own functions and
# static data (symbol names) that a whole RISTAL run of the bundled ODE
# example touches, start-up, compile, fit, statistics and result files, from
# a run under valgrind's lackey of the RISTAL in build/bench-ristal (built by
# bench/ristal_run_cpu.sh). The console programs are linked with these first
# (cmake/Linking.cmake): the code and constants a small run touches then lie
# on fewer pages, and under this machine's hypervisor the first touch of
# every page costs microseconds. Run it again when the code of a run has
# changed much; names the linker no longer finds are skipped, and the build
# says how many (cmake/HotFunctionsCheck.cmake).
#
# Only the project's own names are kept: those of namespace tarvona (the
# mangled name holds N7tarvona, with or without qualifiers: the functions and
# data, their local statics and guards, the templates instantiated for the
# project's types) and main. The C and C++ run times', LAPACK's and the
# Fortran run time's change with their packages, and compiler clones
# (.constprop, .isra, .part, .cold, switch tables) with every change of their
# callers: names that would go stale without any change of ours.
#   bench/hot_functions.sh                    write the list
#   bench/hot_functions.sh --check PROGRAM    count its names PROGRAM lacks
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"
list="$TARVONA_ROOT/cmake/console_hot_functions.txt"
if [ "${1:-}" = "--check" ]; then
  [ -n "${2:-}" ] || { echo "usage: bench/hot_functions.sh --check PROGRAM"; exit 2; }
  exec cmake -DNM=nm -DPROGRAM="$2" -DLIST="$list" -P "$TARVONA_ROOT/cmake/HotFunctionsCheck.cmake"
fi
ristal="$TARVONA_ROOT/build/bench-ristal/ristal/RISTAL"
[ -x "$ristal" ] || { echo "build $ristal first (bench/ristal_run_cpu.sh)"; exit 1; }
scratch=$(mktemp -d /tmp/tarvona_hot_XXXXXX)
trap 'rm -rf "$scratch"' EXIT
cp "$TARVONA_ROOT"/examples/decay_ode/* "$scratch/"
# Every address the run touches: instructions and data.
(cd "$scratch" && valgrind --tool=lackey --trace-mem=yes --log-file="$scratch/trace" "$ristal" >/dev/null 2>&1)
awk '/^(I | [LSM] )/ { split($2, a, ","); print a[1] }' "$scratch/trace" | sort -u > "$scratch/addresses"
python3 - "$scratch/addresses" "$ristal" > "$list" <<'PY'
import bisect, re, subprocess, sys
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
own = re.compile(r'N[rVKRO]*7tarvona')
kept = sorted(n for n in names if (own.search(n) or n == 'main') and '.' not in n)
print('# The project\'s own functions and data that a run of examples/decay_ode touches,')
print('# linked first (cmake/Linking.cmake). Written by bench/hot_functions.sh.')
print('\n'.join(kept))
PY
echo "$(grep -vc '^#' "$list") symbols in cmake/console_hot_functions.txt"
