#!/usr/bin/env bash
# Installs what is missing, builds RISTAL and fits the bundled ODE example
# (examples/decay_ode: dy/dt = -k*y, y(0) = A, integrated by EXPRK5, fitted
# by least squares) in a scratch directory; prints the run's console, the
# fitted parameters and the files the run wrote. Then builds VELMOR and fits
# the diffusion coefficient of the heat equation (examples/heat).
set -euo pipefail
source "$(dirname "$0")/common.sh"

# RISTAL and VELMOR need no test or window libraries.
TARVONA_PACKAGES=(g++ cmake ninja-build liblapack-dev liblapacke-dev)
tarvona_install

build="$TARVONA_ROOT/build/demo"
cmake -S "$TARVONA_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DTARVONA_TESTS=OFF -DTARVONA_GUI=OFF >/dev/null
cmake --build "$build" --target RISTAL VELMOR --parallel "$(nproc)"

example="$TARVONA_ROOT/examples/decay_ode"
scratch=$(mktemp -d /tmp/tarvona_demo_XXXXXX)
cp "$example/ristal.dat" "$example/decay.fun" "$scratch/"
cd "$scratch"
echo
echo "=== RISTAL in $scratch"
"$build/ristal/RISTAL"

echo
# The result file: NPAR, then the parameters one per record; the names are
# the labels of the parameter records of ristal.dat; the status file starts
# with the statistics of the fit: six records, then per parameter its
# estimate, standard deviation and confidence interval.
echo "=== Fitted parameters (data generated from A = 2, k = 0.5 with noise)"
npar=$(sed -n 1p decay.res | tr -d ' ')
mapfile -t names < <(awk '/^WSCALE/{exit} p{print $1} /^ODETL3/{p=1}' ristal.dat)
for ((i = 0; i < npar; i++)); do
  value=$(sed -n "$((i + 2))p" decay.res | tr -d ' ')
  read -r _ sd low high < <(sed -n "$((i + 7))p" decay.sta)
  printf '  %-6s = %-20s standard deviation %s, 95%% interval [%s, %s]\n' \
         "${names[$i]}" "$value" "$sd" "$low" "$high"
done
echo
echo "=== Files written"
for f in decay.*; do
  [ "$f" = decay.fun ] && continue
  printf '  %-12s %6d bytes\n' "$f" "$(wc -c < "$f")"
done
echo
echo "The history of the fit is in $scratch/decay.his, the statistics in decay.sta."

# VELMOR: u_t = D u_xx on [0, 1], u = 0 at both ends, u(x, 0) = sin(pi x),
# on 21 grid points; the data are u = exp(-D pi^2 t) sin(pi x) with D = 0.1.
example="$TARVONA_ROOT/examples/heat"
scratch=$(mktemp -d /tmp/tarvona_demo_XXXXXX)
cp "$example/velmor.dat" "$example/heat.fun" "$scratch/"
cd "$scratch"
echo
echo "=== VELMOR in $scratch"
"$build/velmor/VELMOR"
echo
echo "=== Fitted diffusion coefficient (data from the closed form with D = 0.1)"
printf '  D = %s\n' "$(sed -n 2p heat.res | tr -d ' ')"
echo
echo "The history of the fit is in $scratch/heat.his, the reports in heat.lis and heat.tex."
