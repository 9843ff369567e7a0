#!/usr/bin/env bash
# Makes the README's picture of plotview: fits examples/decay_ode with
# RISTAL in a scratch directory, shows the plot files with plotview through
# the example's control file (sp_ctrl.dat) on an offscreen screen of
# 1920 x 1080 and saves the window as docs/images/plotview-decay.png.
set -euo pipefail
source "$(dirname "$0")/common.sh"
tarvona_install

build="$TARVONA_ROOT/build/picture"
cmake -S "$TARVONA_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVONA_TESTS=OFF >/dev/null
cmake --build "$build" --target RISTAL plotview --parallel "${TARVONA_JOBS:-$(nproc)}"

scratch=$(mktemp -d /tmp/tarvona_picture_XXXXXX)
trap 'rm -rf "$scratch"' EXIT
cp "$TARVONA_ROOT"/examples/decay_ode/* "$scratch/"
cd "$scratch"
"$build/ristal/RISTAL" >/dev/null
QT_QPA_PLATFORM=offscreen PLOTVIEW_SCREEN=1920x1080 PLOTVIEW_SNAPSHOT="$scratch/shot" "$build/plotview/plotview"
cp "$scratch/shot-window-1.png" "$TARVONA_ROOT/docs/images/plotview-decay.png"
echo "Wrote docs/images/plotview-decay.png"
