#!/usr/bin/env bash
# Sets everything up, prepares a working directory and starts KORVALE there.
# Usage: scripts/run.sh [WORKING_DIRECTORY]   (default: ~/korvale)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh"
build="${KORVALE_BUILD_DIR:-$here/build}"
work="${1:-$HOME/korvale}"

mkdir -p "$work/SYSTEM" "$work/DATA" "$work/XYZ" "$work/PS"
for f in "$here"/data/SYSTEM/*; do
  [[ -f "$f" ]] || continue
  target="$work/SYSTEM/$(basename "$f")"
  [[ -e "$target" ]] || cp "$f" "$target"   # never overwrite the user's own files
done

if [[ ! -x "$build/korvale" ]]; then
  echo "korvale: the program is not built yet ($build/korvale missing)" >&2
  exit 1
fi
if [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  echo "korvale: no display found (DISPLAY is not set); start it from a desktop session" >&2
  exit 1
fi
echo "korvale: working directory $work"
cd "$work"
exec "$build/korvale"
