#!/usr/bin/env bash
# The cost of indexing a powder pattern against one plain run of the same
# configuration: six-dimensional P235 with the installed icosahedral matrix,
# a = 9.00 (the pattern's) and 9.27 in the form (3 % off), qi <= 1.5,
# theta 1-80; 30 peaks taken from the run's own merged list (the classes of
# lowest qi in 2theta 15-155 at least 0.15 degrees from every other class),
# shifted by 0.04 degrees.
# Times, median of RUNS each: the plain run, --match with the search over
# +-5 % (the default), --match --search 0, and --match --rank-groups (the
# eleven icosahedral entries 28-38 of the shipped table fit the matrix).
# Usage: bench/powder_bench.sh [KORVALE_BATCH] [RUNS]   (default: build/korvale-batch, 11)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
batch="$(realpath "${1:-$here/build/korvale-batch}")"
runs="${2:-11}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

configure() {  # a
  printf '%s\r\n' "[#1 spacegroup number]" 28 "[#2 number of matrix in \"qmatrix.dat\" {direct lattice}]" 4 \
    "[#3 maximum order for reflections]" "6 6 6 6 6 6" "[#4 lattice constants a,c]" " $1   $1" \
    "[#5 wavelength of X-ray radiation]" " 1.54060" "[#6 theta range  {th_min th_max}]" " 1.00000   80.00000" \
    "[#7 maximum internal space component {qi_max}]" " 1.50000" "[#8 data filename]" "ICO.DAT" \
    "[#9 generate file with cartesian components {xyz}]" 1 "[#10 generate file for PostScript]" 0 \
    "[#11 layer level for PostScript (h5/h6)]" 0 "" > "$work/SYSTEM/korvale.cfg"
}

mkdir -p "$work/SYSTEM" "$work/DATA" "$work/XYZ" "$work/PS"
cp "$here/data/SYSTEM/qspgr.dat" "$here/data/SYSTEM/qmatrix.dat" "$work/SYSTEM/"
cd "$work"
configure 9.00000
"$batch" --merge >/dev/null 2>"$work/log" || { cat "$work/log" >&2; exit 1; }
# two_theta is column 9, qi column 11 of the merged list.
grep -v '^[#h]' DATA/ICO.merged.csv | awk -F, '{print $9, $11}' | sort -n > classes.txt
awk 'NR == FNR { t[NR] = $1; q[NR] = $2; n = NR; next }
     END {
       for (i = 1; i <= n; ++i) {
         if (t[i] < 15 || t[i] > 155) continue
         clear = 1
         for (j = 1; j <= n; ++j) if (j != i && (t[j] - t[i])^2 < 0.0225) clear = 0
         if (clear) print q[i], t[i]
       }
     }' classes.txt classes.txt | sort -n -s -k1,1 | head -n 30 | awk '{printf "%.4f 100\n", $2 + 0.04}' | sort -n > peaks.txt
echo "peaks: $(wc -l < peaks.txt)"
configure 9.27000

median() {  # label, arguments...
  local label="$1"
  shift
  "$batch" "$@" >"$work/out" 2>&1 || true
  local times=()
  for ((i = 0; i < runs; ++i)); do
    local start end
    start=$(date +%s%N)
    "$batch" "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    times+=($(((end - start) / 1000)))
  done
  local sorted=($(printf '%s\n' "${times[@]}" | sort -n))
  local m=${sorted[$((runs / 2))]}
  printf '%-28s %8d.%03d ms\n' "$label" $((m / 1000)) $((m % 1000))
  echo "$m" > "$work/median.$label"
}

median plain
median search --match peaks.txt
grep -E '^(a =|status|M_N)' "$work/out" || true
median local --match peaks.txt --search 0
median rank --match peaks.txt --rank-groups
grep -c '' DATA/ICO.groups.txt | awk '{print "groups ranked: " $1 - 1}'
plain=$(cat "$work/median.plain")
for label in search local rank; do
  value=$(cat "$work/median.$label")
  awk -v l="$label" -v v="$value" -v p="$plain" 'BEGIN { printf "%-8s %.2f plain runs (extra %.2f)\n", l, v / p, (v - p) / p }'
done
