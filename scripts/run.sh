#!/usr/bin/env bash
# Sets everything up, installs korvale and korvale-batch for the user,
# prepares a working directory and starts KORVALE there.
# Usage: scripts/run.sh [WORKING_DIRECTORY]   (default: ~/korvale)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh"
build="${KORVALE_BUILD_DIR:-$here/build}"
work="${1:-$HOME/korvale}"

# The Python module, for Debian's interpreter (the one python3-numpy serves),
# into its user site folder: "import korvale" in /usr/bin/python3.
python=/usr/bin/python3
module=("$build"/python/korvale.cpython-*.so)
if [[ -f "${module[0]}" ]]; then
  site="$("$python" -c 'import site; print(site.getusersitepackages())')"
  mkdir -p "$site"
  cp "${module[0]}" "$site/"
  echo "korvale: Python module installed in $site (for $python)"
fi

for program in korvale korvale-batch; do
  if [[ ! -x "$build/$program" ]]; then
    echo "korvale: the program is not built yet ($build/$program missing)" >&2
    exit 1
  fi
done

# The working directory: the shipped files into SYSTEM, tables and models,
# and DATA, XYZ, PS; a file already there (your edited tables, your saved
# parameters) is kept. Per-system space group tables: cp
# tables/octagonal.dat SYSTEM/qspgr.dat switches to one (see the README).
"$build/korvale-batch" --init "$work" | tail -n 1 | sed 's/^/korvale: /'

# Both programs for the user alone, no sudo: korvale and korvale-batch in
# ~/.local/bin (KORVALE_PREFIX moves them to PREFIX/bin).
prefix="${KORVALE_PREFIX:-$HOME/.local}"
bin="$prefix/bin"
cmake --install "$build" --prefix "$prefix" >/dev/null
echo "korvale: korvale and korvale-batch installed in $bin"
case ":${PATH:-}:" in
  *":$bin:"* | *":$bin/:"*) ;;
  *)
    echo "korvale: $bin is not on your PATH; to call the programs by name, add this line"
    echo "korvale: to ~/.profile (or ~/.bashrc) and open a new terminal:"
    if [[ "$prefix" == "$HOME/.local" ]]; then
      echo "export PATH=\"\$HOME/.local/bin:\$PATH\""
    else
      echo "export PATH=\"$bin:\$PATH\""
    fi
    ;;
esac
if [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  echo "korvale: no display found (DISPLAY is not set); start it from a desktop session" >&2
  echo "korvale: without a window: cd $work && korvale-batch (README, \"Running without a window\")" >&2
  exit 1
fi
echo "korvale: working directory $work"
cd "$work"
exec "$build/korvale"
