#!/usr/bin/env bash
# Regenerates the expected final reports of the data-fitting front ends from
# fitting_golden.f90 with gfortran.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
gfortran -O0 -J "$tmp" -o "$tmp/fitting_golden" fitting_golden.f90
"$tmp/fitting_golden"
