#!/usr/bin/env bash
# Regenerates the expected statistics files from stats_golden.f90 with gfortran.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
gfortran -O0 -J "$tmp" -o "$tmp/stats_golden" stats_golden.f90
"$tmp/stats_golden"
