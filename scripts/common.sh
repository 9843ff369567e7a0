# Shared by demo.sh and test.sh: install what is missing, configure, build.
# shellcheck shell=bash

TARVONA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Debian packages the build and the tests need.
# gnuplot and LaTeX (with supertabular, in texlive-latex-extra) run the
# reports of RISTAL in its tests. gfortran brings the Fortran run time's
# archive, so that the console programs link LAPACK statically and start
# without loading it; lld links them with the code a run executes first
# (cmake/Linking.cmake).
TARVONA_PACKAGES=(g++ cmake ninja-build libgtest-dev libgmock-dev libbenchmark-dev
                  liblapack-dev liblapacke-dev qt6-base-dev gfortran lld
                  gnuplot-nox texlive-latex-base texlive-latex-extra)

tarvona_install() {
  local missing=() p
  for p in "${TARVONA_PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# tarvona_build <build-dir> [cmake options...]
tarvona_build() {
  local dir=$1; shift
  cmake -S "$TARVONA_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" --parallel "${TARVONA_JOBS:-$(nproc)}"
}
