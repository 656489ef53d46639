#!/usr/bin/env bash
# How --match grows with the number of peaks: six-dimensional P235 with the
# installed icosahedral matrix, orders 8, qi <= 3, theta 1-80 (some three
# thousand classes), a = 9.00; N peaks, each the 2theta of a class of the
# run's own merged list (in the list's order, cycling) moved by a random
# amount within +-0.15 degrees, so that most peaks have several candidate
# classes and the candidate graph is dense. --search 0: the assignment and
# the refinement only. Wall time and peak memory of each command.
# Usage: bench/match_peaks_bench.sh [KORVALE_BATCH] [N...]   (default: build/korvale-batch, 250 500 1000 2000)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
batch="$(realpath "${1:-$here/build/korvale-batch}")"
shift || true
counts=("$@")
((${#counts[@]})) || counts=(250 500 1000 2000)
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/SYSTEM" "$work/DATA" "$work/XYZ" "$work/PS"
cp "$here/data/SYSTEM/qspgr.dat" "$here/data/SYSTEM/qmatrix.dat" "$work/SYSTEM/"
cd "$work"
printf '%s\r\n' "[#1 spacegroup number]" 28 "[#2 number of matrix in \"qmatrix.dat\" {direct lattice}]" 4 \
  "[#3 maximum order for reflections]" "8 8 8 8 8 8" "[#4 lattice constants a,c]" " 9.00000   9.00000" \
  "[#5 wavelength of X-ray radiation]" " 1.54060" "[#6 theta range  {th_min th_max}]" " 1.00000   80.00000" \
  "[#7 maximum internal space component {qi_max}]" " 3.00000" "[#8 data filename]" "ICO.DAT" \
  "[#9 generate file with cartesian components {xyz}]" 0 "[#10 generate file for PostScript]" 0 \
  "[#11 layer level for PostScript (h5/h6)]" 0 "" > SYSTEM/korvale.cfg
"$batch" --merge >/dev/null 2>log || { cat log >&2; exit 1; }
grep -v '^[#h]' DATA/ICO.merged.csv | awk -F, '$9 > 5 && $9 < 150 {print $9}' > classes.txt
echo "classes between 5 and 150 degrees: $(wc -l < classes.txt)"
for n in "${counts[@]}"; do
  awk -v n="$n" 'BEGIN { srand(7) } { t[NR] = $1 } END { for (i = 0; i < n; ++i) printf "%.4f\n", t[i % NR + 1] + 0.3 * (rand() - 0.5) }' \
    classes.txt | sort -n > peaks.txt
  /usr/bin/time -f "$n peaks: %e s, %M KB" "$batch" --match peaks.txt --search 0 >/dev/null 2>log || true
  tail -1 log
done
