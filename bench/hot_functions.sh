#!/usr/bin/env bash
# Writes cmake/console_hot_functions.txt: the functions (symbol names) that a
# whole RISTAL run of the bundled ODE example executes, start-up, compile,
# fit, statistics and result files, from a callgrind run of the RISTAL in
# build/bench-ristal (built by bench/ristal_run_cpu.sh). The console programs
# are linked with these functions first (cmake/Linking.cmake): the code a small
# run executes then lies on about 140 pages instead of 220, and under this
# machine's hypervisor the first touch of every page costs microseconds.
# Run it again when the code of a run has changed much; names it no longer
# finds in a program are skipped at the link.
#   bench/hot_functions.sh
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"
ristal="$TARVONA_ROOT/build/bench-ristal/ristal/RISTAL"
[ -x "$ristal" ] || { echo "build $ristal first (bench/ristal_run_cpu.sh)"; exit 1; }
scratch=$(mktemp -d /tmp/tarvona_hot_XXXXXX)
trap 'rm -rf "$scratch"' EXIT
cp "$TARVONA_ROOT"/examples/decay_ode/* "$scratch/"
(cd "$scratch" && valgrind --tool=callgrind --dump-instr=yes --callgrind-out-file="$scratch/cg.out" "$ristal" >/dev/null 2>&1)
python3 - "$scratch/cg.out" "$ristal" > "$TARVONA_ROOT/cmake/console_hot_functions.txt" <<'PY'
import bisect, re, subprocess, sys
out, program = sys.argv[1], sys.argv[2]
# Every executed instruction address (callgrind's compressed positions).
executed, last, call_line = set(), 0, False
for line in open(out):
    if line.startswith('calls='):
        call_line = True
        continue
    t = line.split()
    if not t or not re.match(r'^(0x[0-9a-f]+|[+-]\d+|\*)$', t[0]):
        continue
    p = t[0]
    if p.startswith('0x'): last = int(p, 16)
    elif p[0] in '+-': last += int(p)
    if call_line:
        call_line = False
        continue
    executed.add(last)
functions = []
for line in subprocess.run(['nm', '-S', '-n', program], capture_output=True, text=True).stdout.splitlines():
    f = line.split()
    if len(f) == 4 and f[2] in 'tTwW':
        functions.append((int(f[0], 16), int(f[1], 16), f[3]))
functions.sort()
starts = [f[0] for f in functions]
names = set()
for a in executed:
    i = bisect.bisect_right(starts, a) - 1
    if i >= 0 and a < functions[i][0] + functions[i][1]:
        names.add(functions[i][2])
print('\n'.join(sorted(names)))
PY
echo "$(wc -l < "$TARVONA_ROOT/cmake/console_hot_functions.txt") functions in cmake/console_hot_functions.txt"
