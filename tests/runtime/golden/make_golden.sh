#!/usr/bin/env bash
# Regenerates the golden tables of formatted input and output with gfortran.
# Run by hand when a case is added; the tables it writes are committed, so
# building and testing need no Fortran compiler.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/format_cases.f90" "$here/read_cases.f90" "$work/"
cd "$work"
gfortran -O0 -o format_cases format_cases.f90
./format_cases > "$here/format_golden.txt"
gfortran -O0 -o read_cases read_cases.f90
./read_cases > "$here/read_golden.txt"
echo "wrote $(wc -l < "$here/format_golden.txt") output and $(wc -l < "$here/read_golden.txt") input cases"
