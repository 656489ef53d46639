#!/usr/bin/env bash
# Peak memory of korvale-batch runs against the bound 64 MB + 300 bytes per
# row of the result table: a plain decagonal run, the 472,544-row icosahedral
# run (Pm-3-5, orders 12, a 5, wavelength 0.5, theta 0.1-89, qi 3) plain,
# with --merge and with --model --simulate, and a --match of 2,000 peaks.
# Usage: bench/memory_bench.sh [KORVALE_BATCH]   (default: build/korvale-batch)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
batch="$(realpath "${1:-$here/build/korvale-batch}")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
"$batch" --init . >/dev/null
configure() {  # group matrix orders a c wavelength thmin thmax qi
  printf '%s\r\n' "[#1 spacegroup number]" "$1" "[#2 number of matrix in \"qmatrix.dat\" {direct lattice}]" "$2" \
    "[#3 maximum order for reflections]" "$3" "[#4 lattice constants a,c]" " $4   $5" \
    "[#5 wavelength of X-ray radiation]" " $6" "[#6 theta range  {th_min th_max}]" " $7   $8" \
    "[#7 maximum internal space component {qi_max}]" " $9" "[#8 data filename]" "RUN.DAT" \
    "[#9 generate file with cartesian components {xyz}]" 1 "[#10 generate file for PostScript]" 0 \
    "[#11 layer level for PostScript (h5/h6)]" 0 "" > SYSTEM/korvale.cfg
}
measure() {  # label, arguments...
  local label="$1"
  shift
  /usr/bin/time -f "%M" -o rss.txt "$batch" "$@" >/dev/null 2>log.txt || true
  local kb rows bound
  kb=$(tail -1 rss.txt)
  rows=$(grep -o '[0-9]* reflections written' log.txt | head -1 | cut -d' ' -f1)
  rows=${rows:-0}
  bound=$((64 * 1024 + rows * 300 / 1024))
  printf '%-40s %9d rows  %8d KB  bound %8d KB  %s\n' "$label" "$rows" "$kb" "$bound" \
    "$([[ $kb -le $bound ]] && echo within || echo OVER)"
}
configure 11 1 "6 6 6 6 4" 2.45000 4.08000 1.54060 1.00000 60.00000 2.00000
measure "decagonal, plain"
configure 34 4 "12 12 12 12 12 12" 5.00000 5.00000 0.50000 0.10000 89.00000 3.00000
measure "icosahedral 472,544 rows, plain"
measure "icosahedral, --merge" --merge
measure "icosahedral, --model --simulate" --model models/icosahedral-penrose.model --simulate
configure 11 1 "8 8 8 8 6" 2.45000 4.08000 1.54060 1.00000 60.00000 2.00000
awk 'BEGIN { srand(3); for (i = 0; i < 2000; ++i) printf "%.4f\n", 10 + 100 * rand() }' | sort -n > peaks.txt
measure "decagonal, --match 2,000 peaks" --match peaks.txt --search 0
