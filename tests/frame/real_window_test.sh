#!/usr/bin/env bash
# The program in a real window: under Xvfb, xdotool clicks EXECUTE, waits for
# the result table, then starts a longer run and clicks during it (a click
# that must not count afterwards), clicks QUIT; the exit code must be 0 and
# the result files there. A screenshot of the window is kept in BUILD_DIR/snapshots.
# Usage: real_window_test.sh KORVALE SOURCE_DIR BUILD_DIR [KORVALE_BATCH]
# Exit code 77 (skipped) when xvfb-run or xdotool is not installed.
set -euo pipefail

if [[ "${1:-}" != "--inside" ]]; then
  for tool in xvfb-run xdotool; do
    if ! command -v "$tool" >/dev/null; then
      echo "SKIP: $tool is not installed (scripts/setup.sh --test installs it)"
      exit 77
    fi
  done
  # Room for the window at its default scale of 2 (1280 x 960).
  exec xvfb-run -a -s "-screen 0 1600x1200x24" "$0" --inside "$@"
fi
shift

korvale="$1" source="$2" build="$3" batch="${4:-}"
scale=2  # the window's default magnification
# A run of a few seconds: with a qi limit of 0 the limits give no bounded
# region, so the plain loops visit the whole box (orders beyond the limits
# alone cost nothing any more).
long_orders="100 100 4 4 3"
shots="$build/snapshots"
mkdir -p "$shots"
work="$(mktemp -d)"
pid=""
cleanup() {
  [[ -n "$pid" ]] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for log in stdout stderr; do
    [[ -s "$work/$log.log" ]] && { echo "--- korvale $log:" >&2; cat "$work/$log.log" >&2; }
  done
  exit 1
}

mkdir -p "$work/run/SYSTEM" "$work/run/DATA" "$work/run/XYZ" "$work/run/PS"
cp "$source"/data/SYSTEM/* "$work/run/SYSTEM/"
cd "$work/run"

# Only a window on this X display counts: no silent fall-back to an
# off-screen driver.
export SDL_VIDEODRIVER=x11

# Starts korvale and finds its window. The display connection is now and
# then refused right at start-up on this kind of server; that start is
# tried again, anything else fails.
start_korvale() {
  "$korvale" >"$work/stdout.log" 2>"$work/stderr.log" &
  pid=$!
  wid=""
  for _ in $(seq 300); do
    wid="$(xdotool search --onlyvisible --name '^KORVALE$' 2>/dev/null | head -1 || true)"
    [[ -n "$wid" ]] && return 0
    if ! kill -0 "$pid" 2>/dev/null; then
      local status=0
      wait "$pid" || status=$?
      pid=""
      grep -q "cannot start the display" "$work/stderr.log" && return 2
      fail "korvale ended with exit code $status before its window showed"
    fi
    sleep 0.1
  done
  xwininfo -root -tree >&2 2>/dev/null || true
  fail "no window named KORVALE"
}

for attempt in 1 2 3; do
  started=0
  start_korvale || started=$?
  ((started == 0)) && break
  echo "display refused at start-up (attempt $attempt):" >&2
  grep -v '^ALSA' "$work/stderr.log" >&2 || true
  ((attempt < 3)) || fail "korvale could not open its window"
  sleep 1
done
sleep 1  # title screen and form drawn

screenshot() {
  if command -v import >/dev/null; then
    import -window "$wid" "$shots/$1.png"
  else
    xwd -id "$wid" -silent >"$shots/$1.xwd"
  fi
}

# A click at a point of the 640 x 480 screen.
click() { xdotool mousemove --window "$wid" $(($1 * scale)) $(($2 * scale)) click 1; }

screenshot real-window-start
click 87 460  # EXECUTE: form x 20..155, y 425..445, 25 lines below the title bar
for _ in $(seq 300); do
  [[ -s DATA/DECAGON.DAT && ! -e tmp ]] && break
  kill -0 "$pid" 2>/dev/null || fail "korvale ended during the run"
  sleep 0.1
done
[[ -s DATA/DECAGON.DAT && ! -e tmp ]] || fail "no result table DATA/DECAGON.DAT after EXECUTE"
sleep 1  # values redrawn
screenshot real-window
grep -q "DECAGON.DAT" SYSTEM/korvale.cfg || fail "configuration not saved"
# The window's run writes what a run without a window writes.
if [[ -n "$batch" && -x "$batch" ]]; then
  mkdir -p "$work/batch/DATA" "$work/batch/XYZ" "$work/batch/PS"
  cp -r SYSTEM "$work/batch/"
  (cd "$work/batch" && "$batch" >/dev/null 2>&1) || fail "korvale-batch failed"
  for f in DATA/DECAGON.DAT XYZ/DECAGON.xyz; do
    cmp -s "$f" "$work/batch/$f" || fail "$f differs from the batch run's"
  done
  # The plot carries the minute of its run: the two runs may fall on either
  # side of a minute's turn.
  unstamped() { sed -E 's#\([0-9]{2}:[0-9]{2}/[0-9]{1,2}\.[0-9]{1,2}\.[0-9]+\)#(STAMP)#g' "$1"; }
  cmp -s <(unstamped PS/DECAGON.PS) <(unstamped "$work/batch/PS/DECAGON.PS") ||
    fail "PS/DECAGON.PS differs from the batch run's"
fi

# Types into the editor of the form row at screen y: a click, the text, Enter.
type_into_row() {
  click 100 "$1"
  sleep 0.8  # the editor's opening pause
  xdotool type --delay 20 "$2"
  xdotool key Return
  sleep 1.2  # the editor's closing pause and the redraw
}

# A click made during a run is not acted on after it: a longer run, a click
# on row 2 while it runs, the pointer resting on QUIT when it ends. The
# program must go on waiting (a stale click would quit it or open the row's
# editor, which would then swallow the QUIT click below).
type_into_row 275 "$long_orders"  # row 4, maximum orders
type_into_row 355 "0"              # row 8, qi limit
type_into_row 375 "LONG.DAT"       # row 9, data file name
click 87 460  # EXECUTE
for _ in $(seq 200); do
  [[ -e tmp || -e DATA/LONG.DAT ]] && break
  sleep 0.02
done
[[ -e tmp && ! -e DATA/LONG.DAT ]] || fail "the longer run was not seen running"
click 100 235  # row 2, during the run
xdotool mousemove --window "$wid" $((232 * scale)) $((460 * scale))  # rest on QUIT
for _ in $(seq 600); do
  [[ -s DATA/LONG.DAT && ! -e tmp ]] && break
  kill -0 "$pid" 2>/dev/null || fail "korvale ended during the longer run"
  sleep 0.1
done
[[ -s DATA/LONG.DAT && ! -e tmp ]] || fail "no result table DATA/LONG.DAT after the longer run"
grep -q "^$long_orders" SYSTEM/korvale.cfg || fail "the longer run's orders were not stored"
sleep 1.5
kill -0 "$pid" 2>/dev/null || fail "a click made during the run ended the program after it"
screenshot real-window-after-long-run
click 232 460  # QUIT

status=""
for _ in $(seq 100); do
  if ! kill -0 "$pid" 2>/dev/null; then
    status=0
    wait "$pid" || status=$?
    break
  fi
  sleep 0.1
done
[[ -n "$status" ]] || fail "korvale did not end after QUIT"
pid=""
[[ "$status" == 0 ]] || fail "exit code $status after QUIT"

for f in DATA/DECAGON.DAT XYZ/DECAGON.xyz PS/DECAGON.PS SYSTEM/korvale.cfg; do
  [[ -s "$f" ]] || fail "$f missing or empty"
done

if command -v identify >/dev/null && [[ -f "$shots/real-window.png" ]]; then
  size="$(identify -format '%w %h %k' "$shots/real-window.png")"
  read -r w h colours <<<"$size"
  ((w == 640 * scale && h == 480 * scale)) || fail "screenshot is $w x $h"
  ((colours >= 8)) || fail "screenshot has only $colours colours"
fi
echo "real window: EXECUTE, a click during a run, QUIT done, exit code 0, screenshots in $shots"
