#!/usr/bin/env bash
# Builds the libFuzzer harnesses of the file readers and runs each of them
# in turn on a seed corpus made from the fixtures and the installation data.
#
#   fuzz/run.sh [EXECUTIONS_PER_HARNESS] [HARNESS...]   default 100000
#   fuzz/run.sh --seconds S [HARNESS...]                each harness for S seconds
#
# HARNESS: space_groups, matrix_file, configuration, scratch_list, peaks, model, scan, input_file (default all).
# Build directory: $KORVALE_FUZZ_BUILD (default build-fuzz in the checkout).
# The corpus grows in <build>/corpus/<harness> from one run to the next;
# delete that directory to start again from the seeds. Exits non-zero when a
# harness reports a crash, hang, leak, sanitizer report or broken promise;
# the input that caused it lands in <build>/findings/.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KORVALE_FUZZ_BUILD:-$here/build-fuzz}"

all_harnesses=(space_groups matrix_file configuration scratch_list peaks model scan input_file)
usage() { echo "usage: $0 [EXECUTIONS | --seconds S] [HARNESS...]" >&2; exit 2; }
limit="-runs=100000"
if [[ "${1:-}" == --seconds ]]; then
  [[ "${2:-}" =~ ^[0-9]+$ ]] || usage
  limit="-max_total_time=$2"
  shift 2
elif [[ "${1:-}" =~ ^[0-9]+$ ]]; then
  limit="-runs=$1"
  shift
fi
harnesses=("$@")
[[ ${#harnesses[@]} -gt 0 ]] || harnesses=("${all_harnesses[@]}")
for h in "${harnesses[@]}"; do
  [[ " ${all_harnesses[*]} " == *" $h "* ]] || usage
done

cxx="${KORVALE_FUZZ_CXX:-}"
if [[ -z "$cxx" ]]; then
  for candidate in clang++ clang++-14; do
    if command -v "$candidate" >/dev/null; then cxx="$candidate"; break; fi
  done
fi
[[ -n "$cxx" ]] || { echo "fuzz: clang++ not found (setup.sh --test installs it)" >&2; exit 2; }

cmake -S "$here/fuzz" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 >/dev/null

# ---------------------------------------------------------------- seeds
corpus="$build/corpus"
findings="$build/findings"
logs="$build/logs"
mkdir -p "$corpus"/{space_groups,matrix_file,configuration,scratch_list,peaks,model,scan,input_file} "$findings" "$logs"

seed_name() {  # file -> its path in the checkout, one name per file
  local rel="${1#"$here"/}"
  echo "seed-${rel//\//_}"
}
seed_plain() {  # harness file...
  local h="$1"; shift
  for f in "$@"; do [[ -f "$f" ]] && cp "$f" "$corpus/$h/$(seed_name "$f")"; done
  return 0
}
seed_plain space_groups "$here"/data/SYSTEM/qspgr.dat "$here"/tests/fixtures/run/SYSTEM/qspgr.dat \
  "$here"/fuzz/seeds/space_groups/*
seed_plain configuration "$here"/data/SYSTEM/korvale.cfg "$here"/fuzz/seeds/configuration/*
seed_plain peaks "$here"/fuzz/seeds/peaks/*
# The bound of 100,000 peaks: a list of one more (200 KB), made here.
[[ -f "$corpus/peaks/seed-100001-peaks" ]] || seq 100001 | awk '{ printf "%d\n", $1 % 170 + 1 }' > "$corpus/peaks/seed-100001-peaks"
# A model's first byte chooses its dimension: the shipped models as 5 and 6.
for f in "$here"/data/models/*.model "$here"/fuzz/seeds/model/*; do
  [[ -f "$f" ]] || continue
  { printf '0'; cat "$f"; } > "$corpus/model/$(seed_name "$f")-5"
  { printf '1'; cat "$f"; } > "$corpus/model/$(seed_name "$f")-6"
done

# A scan's first byte chooses how sigma is made: each seed as counts and as unit.
for f in "$here"/fuzz/seeds/scan/*; do
  [[ -f "$f" ]] || continue
  { printf '\x00'; cat "$f"; } > "$corpus/scan/$(seed_name "$f")-counts"
  { printf '\x01'; cat "$f"; } > "$corpus/scan/$(seed_name "$f")-unit"
done

# The bounded file reader: byte 0 is the bound (4 or 8 bytes per unit) and
# the dimension; the peak and model seeds as files, within and beyond it.
for f in "$here"/fuzz/seeds/peaks/* "$here"/data/models/*.model; do
  [[ -f "$f" ]] || continue
  { printf '\xff'; cat "$f"; } > "$corpus/input_file/$(seed_name "$f")-wide"
  { printf '\x04'; cat "$f"; } > "$corpus/input_file/$(seed_name "$f")-narrow"
done

# Matrix files: one seed per entry the file holds; byte 0 is the entry number
# less one, byte 1 selects a = c = 1.
for f in "$here"/data/SYSTEM/qmatrix.dat "$here"/tests/fixtures/run/SYSTEM/qmatrix.dat \
         "$here"/tests/fixtures/matrices/*.dat "$here"/fuzz/seeds/matrix_file/*; do
  [[ -f "$f" ]] || continue
  for k in $(seq 1 16); do
    grep -q "^#$k " "$f" || continue
    { printf "\\x$(printf %02x $((k - 1)))\\x00"; cat "$f"; } \
      > "$corpus/matrix_file/$(seed_name "$f")-$k"
  done
done

# Scratch lists: the rows of the hand-checked result tables with the
# cartesian components of their cartesian tables; byte 0 is n - 5.
scratch_from_golden() {  # table xyz n
  awk -v xyz="$2" '
    BEGIN { while ((getline line < xyz) > 0) { sub(/\r$/, "", line); if (++k > 2) xyzline[k - 2] = line } }
    { sub(/\r$/, "") }
    NR <= 3 { printf "%s\r\n", $0; next }
    /^-/ { exit }
    NR > 13 { exit }
    { split(xyzline[NR - 3], v, " "); printf "%s  %8.5f %8.5f %8.5f\r\n", $0, v[1], v[2], v[3] }
  ' "$1"
}
golden="$here/tests/fixtures/run/golden"
if [[ -f "$golden/DEC.DAT" && -f "$golden/DEC.xyz" ]]; then
  { printf '\x00'; scratch_from_golden "$golden/DEC.DAT" "$golden/DEC.xyz"; } > "$corpus/scratch_list/seed-DEC"
fi
if [[ -f "$golden/ICO.DAT" && -f "$golden/ICO.xyz" ]]; then
  { printf '\x01'; scratch_from_golden "$golden/ICO.DAT" "$golden/ICO.xyz"; } > "$corpus/scratch_list/seed-ICO"
fi
for f in "$here"/fuzz/seeds/scratch_list/*; do
  [[ -f "$f" ]] || continue
  { printf '\x00'; cat "$f"; } > "$corpus/scratch_list/$(seed_name "$f")-5"
  { printf '\x01'; cat "$f"; } > "$corpus/scratch_list/$(seed_name "$f")-6"
done

# ---------------------------------------------------------------- runs
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
# Inputs up to 1 KB: room for lines beyond the 255-character cut and for more
# table entries than the table holds, small enough to keep the runs fast.
# The peak list up to 1 MB: room for more than its 100,000 peaks.
max_len_of() {
  case "$1" in
    peaks) echo 1048576 ;;
    *) echo 1024 ;;
  esac
}
status=0
passed=0
failed=0
for h in "${harnesses[@]}"; do
  log="$logs/$h.log"
  start=$(date +%s)
  set +e
  "$build/fuzz_$h" "$limit" -timeout=10 -rss_limit_mb=2048 -max_len="$(max_len_of "$h")" -print_final_stats=1 \
    -dict="$here/fuzz/dicts/$h.dict" -artifact_prefix="$findings/$h-" "$corpus/$h" >"$log" 2>&1
  rc=$?
  set -e
  seconds=$(( $(date +%s) - start ))
  stat() { sed -n "s/^stat::$1: *//p" "$log" | tail -1; }
  printf 'fuzz %-14s rc=%d  executions=%s  seconds=%d  exec/s=%s  corpus=%d files  new=%s  peak_rss=%s MB\n' \
    "$h" "$rc" "$(stat number_of_executed_units)" "$seconds" "$(stat average_exec_per_sec)" \
    "$(find "$corpus/$h" -type f | wc -l)" "$(stat new_units_added)" "$(stat peak_rss_mb)"
  if [[ $rc -ne 0 ]]; then
    echo "fuzz $h: FINDING (log $log)" >&2
    grep -E '^(==[0-9]+==ERROR|SUMMARY|broken promise|.*runtime error:)' "$log" | head -5 >&2 || true
    status=1
    failed=$((failed + 1))
  else
    passed=$((passed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
exit $status
