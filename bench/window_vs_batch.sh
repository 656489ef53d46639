#!/usr/bin/env bash
# The same run in the window (korvale under Xvfb, EXECUTE clicked with
# xdotool) and in korvale-batch, in one go: P10_5/mmc with matrix #1, orders
# "100 100 4 4 3", qi limit 0 (no bounded region: the plain loops visit the
# whole box), the shipped values otherwise. The window's time runs from the
# click on EXECUTE to the result table written and tmp gone; korvale-batch's
# is the whole process. Prints each time, the medians and their ratio.
# Usage: bench/window_vs_batch.sh [BUILD_DIR] [ROUNDS]   (default: build, 3)
set -euo pipefail
if [[ "${1:-}" != "--inside" ]]; then
  for tool in xvfb-run xdotool import; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/setup.sh --test)" >&2; exit 1; }
  done
  exec xvfb-run -a -s "-screen 0 1600x1200x24" "$0" --inside "$@"
fi
shift
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath "${1:-$here/build}")"
rounds="${2:-3}"
work="$(mktemp -d)"
pid=""
trap '[[ -n "$pid" ]] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy

prepare() {
  mkdir -p "$1/SYSTEM" "$1/DATA" "$1/XYZ" "$1/PS"
  cp "$here/data/SYSTEM/qspgr.dat" "$here/data/SYSTEM/qmatrix.dat" "$1/SYSTEM/"
  # Orders and qi limit replaced, line by line (the file has CR LF ends).
  awk 'prev ~ /^\[#3 / { print "100 100 4 4 3\r"; prev = $0; next }
       prev ~ /^\[#7 / { print " 0.00000\r"; prev = $0; next }
       { print; prev = $0 }' "$here/data/SYSTEM/korvale.cfg" >"$1/SYSTEM/korvale.cfg"
}
now_ms() { echo $(($(date +%s%N) / 1000000)); }
# Processor time (user and system) a process has used so far, in ms.
cpu_ms() { awk -v hz="$(getconf CLK_TCK)" '{ print int(($14 + $15) * 1000 / hz) }' "/proc/$1/stat"; }

batch_run() {
  rm -f "$work/batch/DATA/DECAGON.DAT"
  local start end
  start=$(now_ms)
  local TIMEFORMAT='%3U %3S'
  { time (cd "$work/batch" && "$build/korvale-batch" >/dev/null 2>&1); } 2>"$work/times"
  end=$(now_ms)
  awk '{ print "batch cpu", int(($1 + $2) * 1000) }' "$work/times" >>"$work/cpu"
  [[ -s "$work/batch/DATA/DECAGON.DAT" ]] || { echo "korvale-batch wrote no table" >&2; exit 1; }
  echo $((end - start))
}

window_run() {
  local dir="$work/window" wid start end
  rm -f "$dir/DATA/DECAGON.DAT"
  # The virtual display now and then refuses a connection right at start-up:
  # such a start is tried again.
  for _ in 1 2 3; do
    (cd "$dir" && exec "$build/korvale" >/dev/null 2>"$work/korvale.log") &
    pid=$!
    wid=""
    for _ in $(seq 600); do
      wid="$(xdotool search --onlyvisible --name '^KORVALE$' 2>/dev/null | head -1 || true)"
      [[ -n "$wid" ]] || ! kill -0 "$pid" 2>/dev/null && break
      sleep 0.1
    done
    [[ -n "$wid" ]] && break
    wait "$pid" || true
  done
  [[ -n "$wid" ]] || { echo "no window" >&2; cat "$work/korvale.log" >&2; exit 1; }
  # The form drawn: the EXECUTE label (colour 3) on its button.
  local deadline=$((SECONDS + 300)) pixels=""
  until [[ "$pixels" == *"#00AAAA"* ]]; do
    ((SECONDS < deadline)) || { echo "no form" >&2; exit 1; }
    sleep 0.05
    pixels="$(import -window "$wid" -crop 160x24+80+910 +repage -depth 8 txt:- 2>/dev/null || true)"
  done
  cpu_start=$(cpu_ms "$pid")
  start=$(now_ms)
  xdotool mousemove --window "$wid" 174 920 click 1  # EXECUTE at (87, 460), scale 2
  until [[ -s "$dir/DATA/DECAGON.DAT" && ! -e "$dir/tmp" ]]; do
    kill -0 "$pid" 2>/dev/null || { echo "korvale ended during the run" >&2; exit 1; }
    ((SECONDS < deadline + 600)) || { echo "no result table from the window" >&2; exit 1; }
    sleep 0.02
  done
  end=$(now_ms)
  echo "window cpu $(($(cpu_ms "$pid") - cpu_start))" >>"$work/cpu"
  sleep 0.5
  xdotool mousemove --window "$wid" 464 920 click 1  # QUIT
  wait "$pid" || true
  pid=""
  echo $((end - start))
}

median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }

prepare "$work/batch"
prepare "$work/window"
batch_times=() window_times=()
for ((i = 0; i < rounds; ++i)); do
  batch_times+=("$(batch_run)")
  window_times+=("$(window_run)")
done
cmp -s "$work/batch/DATA/DECAGON.DAT" "$work/window/DATA/DECAGON.DAT" || { echo "the tables differ" >&2; exit 1; }
b=$(median "${batch_times[@]}") w=$(median "${window_times[@]}")
echo "korvale-batch (ms): ${batch_times[*]}  median $b"
echo "window (ms):        ${window_times[*]}  median $w"
awk -v w="$w" -v b="$b" 'BEGIN { printf "window / korvale-batch: %.2f\n", w / b }'
# Processor time of the process itself during the run: the share of the
# cores it took, whatever else the machine did meanwhile.
awk '{ sum[$1] += $3; n[$1]++ } END { printf "processor time per run (ms): korvale-batch %d, window %d\n", sum["batch"] / n["batch"], sum["window"] / n["window"] }' "$work/cpu"
