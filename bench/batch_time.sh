#!/usr/bin/env bash
# Whole-process time of a small korvale-batch run: six-dimensional P235 with
# the installed icosahedral matrix, orders 1 (729 index vectors), limits wide
# enough to keep nearly every reflection, all three result files written.
# Prints each run's wall time and the median, in milliseconds.
# Usage: bench/batch_time.sh [KORVALE_BATCH] [RUNS]   (default: build/korvale-batch, 20)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
batch="$(realpath "${1:-$here/build/korvale-batch}")"
runs="${2:-20}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/SYSTEM" "$work/DATA" "$work/XYZ" "$work/PS"
cp "$here/data/SYSTEM/qspgr.dat" "$here/data/SYSTEM/qmatrix.dat" "$work/SYSTEM/"
printf '%s\r\n' "[#1 spacegroup number]" 28 "[#2 number of matrix in \"qmatrix.dat\" {direct lattice}]" 4 \
  "[#3 maximum order for reflections]" "1 1 1 1 1 1" "[#4 lattice constants a,c]" " 6.45000   6.45000" \
  "[#5 wavelength of X-ray radiation]" " 1.54060" "[#6 theta range  {th_min th_max}]" " 1.00000   90.00000" \
  "[#7 maximum internal space component {qi_max}]" " 10.00000" "[#8 data filename]" "ICO.DAT" \
  "[#9 generate file with cartesian components {xyz}]" 1 "[#10 generate file for PostScript]" 1 \
  "[#11 layer level for PostScript (h5/h6)]" 0 "" > "$work/SYSTEM/korvale.cfg"

cd "$work"
"$batch" >/dev/null 2>"$work/log" || { cat "$work/log" >&2; exit 1; }
tail -n 1 "$work/log"
times=()
for ((i = 0; i < runs; ++i)); do
  start=$(date +%s%N)
  "$batch" >/dev/null 2>&1
  end=$(date +%s%N)
  times+=($(((end - start) / 1000)))
done
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
printf 'runs (ms):'
for t in "${times[@]}"; do printf ' %d.%03d' $((t / 1000)) $((t % 1000)); done
printf '\n'
median=${sorted[$((runs / 2))]}
printf 'median: %d.%03d ms over %d runs\n' $((median / 1000)) $((median % 1000)) "$runs"
