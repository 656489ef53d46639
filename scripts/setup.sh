#!/usr/bin/env bash
# Installs the Debian packages KORVALE needs (only those missing) and builds it.
# Usage: scripts/setup.sh [--test]   (--test also installs what the tests need)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# python3-pandas and python3-matplotlib: the session of docs/python.md uses them.
packages=(cmake g++ make pkg-config libsdl2-dev libpng-dev zlib1g-dev console-setup-linux libgtest-dev libxrl-dev
  libeigen3-dev libcairo2-dev python3-dev python3-pybind11 pybind11-dev python3-numpy python3-pandas
  python3-matplotlib libpugixml-dev)
if [[ "${1:-}" == "--test" ]]; then
  packages+=(ghostscript xvfb xauth xdotool x11-apps imagemagick clang libclang-rt-14-dev libbenchmark-dev
    poppler-utils python3-pytest)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "korvale: installing ${missing[*]}"
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The "default" preset of CMakePresets.json; KORVALE_BUILD_DIR moves its build directory.
build="${KORVALE_BUILD_DIR:-$here/build}"
(cd "$here" && cmake --preset default -B "$build" >/dev/null)
if [[ "${1:-}" == "--test" ]]; then
  cmake --build "$build" -j2
else
  # The programs and the Python module; the test command builds the tests too.
  cmake --build "$build" -j2 --target korvale korvale-batch korvale_python
fi
