#!/usr/bin/env bash
# Installs what is missing, builds RISTAL and fits the bundled ODE example
# (examples/decay_ode: dy/dt = -k*y, y(0) = A, integrated by EXPRK5, fitted
# by least squares); prints the run's console, the fitted parameters and the
# files the run wrote. Then builds VELMOR and fits the diffusion coefficient
# of the heat equation (examples/heat). Each run works in a folder of its own,
# build/demo-runs/decay_ode and build/demo-runs/heat, emptied at the start, so
# that its files stay there to be looked at and nothing is left elsewhere.
# TARVONA_JOBS sets the number of parallel build jobs (default: all cores).
set -euo pipefail
source "$(dirname "$0")/common.sh"

# RISTAL and VELMOR need no test or window libraries.
TARVONA_PACKAGES=(g++ cmake ninja-build liblapack-dev liblapacke-dev)
tarvona_install

build="$TARVONA_ROOT/build/demo"
cmake -S "$TARVONA_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DTARVONA_TESTS=OFF -DTARVONA_GUI=OFF >/dev/null
cmake --build "$build" --target RISTAL VELMOR --parallel "${TARVONA_JOBS:-$(nproc)}"

# run_folder <name>: an empty folder build/demo-runs/<name>, printed relative
# to the project root.
run_folder() {
  local dir="$TARVONA_ROOT/build/demo-runs/$1"
  rm -rf "$dir"
  mkdir -p "$dir"
  echo "$dir"
}

example="$TARVONA_ROOT/examples/decay_ode"
run=$(run_folder decay_ode)
cp "$example/ristal.dat" "$example/decay.fun" "$run/"
cd "$run"
echo
echo "=== RISTAL in build/demo-runs/decay_ode"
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
echo "The files are in build/demo-runs/decay_ode: the history of the fit in decay.his, the statistics in decay.sta."

# VELMOR: u_t = D u_xx on [0, 1], u = 0 at both ends, u(x, 0) = sin(pi x),
# on 21 grid points; the data are u = exp(-D pi^2 t) sin(pi x) with D = 0.1.
example="$TARVONA_ROOT/examples/heat"
run=$(run_folder heat)
cp "$example/velmor.dat" "$example/heat.fun" "$run/"
cd "$run"
echo
echo "=== VELMOR in build/demo-runs/heat"
"$build/velmor/VELMOR"
echo
echo "=== Fitted diffusion coefficient (data from the closed form with D = 0.1)"
printf '  D = %s\n' "$(sed -n 2p heat.res | tr -d ' ')"
echo
echo "The files are in build/demo-runs/heat: the history of the fit in heat.his, the reports in heat.lis and heat.tex."
