#!/usr/bin/env bash
# The program in a real window: under Xvfb, xdotool clicks EXECUTE, waits for
# the result table, types three values into the form without waiting for
# its pauses, then starts a longer run and clicks during it (a click that
# must not count afterwards), clicks QUIT; the exit code must be 0 and the
# result files there. Screenshots of the window are kept in BUILD_DIR/snapshots.
#
# Every wait ends as soon as its condition holds and fails only after
# KORVALE_WAIT_SECONDS (default 300), far beyond what a healthy run needs
# on a loaded machine; no step waits for a fixed time.
# Usage: real_window_test.sh KORVALE SOURCE_DIR BUILD_DIR [KORVALE_BATCH]
# Exit code 77 (skipped) when xvfb-run, xdotool or ImageMagick is not installed.
set -euo pipefail

if [[ "${1:-}" != "--inside" ]]; then
  for tool in xvfb-run xdotool import convert; do
    if ! command -v "$tool" >/dev/null; then
      echo "SKIP: $tool is not installed (scripts/setup.sh --test installs it)"
      exit 77
    fi
  done
  # Room for the window at the scale of 2 (1280 x 960) it is given below.
  exec xvfb-run -a -s "-screen 0 1600x1200x24" "$0" --inside "$@"
fi
shift

korvale="$1" source="$2" build="$3" batch="${4:-}"
scale=2  # the window's magnification, asked for through KORVALE_SCALE
bound="${KORVALE_WAIT_SECONDS:-300}"
# A run of some seconds, long by its work alone: with a qi limit of 0 the
# limits give no bounded region, so the plain loops visit the whole box of
# 201 x 201 x 9 x 9 x 7 index vectors, whatever the machine's speed.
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
  [[ -n "${wid:-}" ]] && import -window "$wid" "$shots/real-window-failed.png" 2>/dev/null || true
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
# The clicks below are placed at this scale, whatever the window would
# choose for the screen.
export KORVALE_SCALE=$scale

alive() { [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; }

# wait_for WHAT COMMAND...: polls COMMAND until it succeeds; fails when
# korvale ends meanwhile or after the bound.
wait_for() {
  local what="$1" deadline=$((SECONDS + bound))
  shift
  until "$@"; do
    alive || fail "korvale ended while waiting for $what"
    ((SECONDS < deadline)) || fail "no $what after $bound s"
    sleep 0.05
  done
}

# Starts korvale and finds its window. The display connection is now and
# then refused right at start-up on this kind of server; that start is
# tried again, anything else fails.
start_korvale() {
  "$korvale" >"$work/stdout.log" 2>"$work/stderr.log" &
  pid=$!
  wid=""
  local deadline=$((SECONDS + bound))
  while ((SECONDS < deadline)); do
    wid="$(xdotool search --onlyvisible --name '^KORVALE$' 2>/dev/null | head -1 || true)"
    [[ -n "$wid" ]] && return 0
    if ! alive; then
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
done

screenshot() { import -window "$wid" "$shots/$1.png"; }

# shows COLOUR X Y W H: the window shows the colour (hex RGB) somewhere in
# the rectangle of the 640 x 480 screen.
shows() {
  local pixels
  pixels="$(import -window "$wid" -crop "$(($4 * scale))x$(($5 * scale))+$(($2 * scale))+$(($3 * scale))" \
    +repage -depth 8 txt:- 2>/dev/null)" || return 1
  [[ "${pixels^^}" == *"#${1^^}"* ]]
}
# looks X Y W H: a fingerprint of what the window shows in the rectangle.
looks() {
  import -window "$wid" -crop "$(($3 * scale))x$(($4 * scale))+$(($1 * scale))+$(($2 * scale))" +repage \
    -format '%#' info: 2>/dev/null
}

# A click at a point of the 640 x 480 screen.
click() { xdotool mousemove --window "$wid" $(($1 * scale)) $(($2 * scale)) click 1; }

# The form is drawn: the EXECUTE label (colour 3) on its button.
wait_for "the form" shows 00AAAA 40 455 80 12
screenshot real-window-start
click 87 460  # EXECUTE: form x 20..155, y 425..445, 25 lines below the title bar
run_done() { [[ -s "DATA/$1" && ! -e tmp ]]; }
wait_for "result table DATA/DECAGON.DAT after EXECUTE" run_done DECAGON.DAT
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

# Types into the editor of the form row at screen y: a click, the text,
# Enter, as fast as xdotool goes once the editor has taken the click (the
# pointer keeps one press at a time). Keys typed from the click on count,
# the editor's opening pause included, and a click made while the last
# editor closes is acted on when the form waits again.
prompt_area=(130 258 380 14)  # where an editor's prompt shows (colour 13)
type_into_row() {
  local before
  before="$(looks "${prompt_area[@]}")"
  click 100 "$1"
  new_editor() { [[ "$(looks "${prompt_area[@]}")" != "$before" ]] && shows FF55FF "${prompt_area[@]}"; }
  wait_for "the editor of the row at y $1" new_editor
  xdotool type --delay 20 "$2"
  xdotool key Return
}

# A click made during a run is not acted on after it: a longer run, a click
# on row 2 once its progress shows, the pointer resting on QUIT when it ends.
# The program must go on waiting (a stale click would quit it or open the
# row's editor, which would then swallow the clicks below).
type_into_row 275 "$long_orders"  # row 4, maximum orders
type_into_row 355 "0"              # row 8, qi limit
type_into_row 375 "LONG.DAT"       # row 9, data file name
click 87 460  # EXECUTE
# The progress in per cent (colour 14) beside the buttons.
wait_for "progress of the longer run" shows FFFF55 550 448 50 12
[[ -e tmp && ! -e DATA/LONG.DAT ]] || fail "the longer run was not seen running"
click 100 235  # row 2, during the run
[[ -e tmp && ! -e DATA/LONG.DAT ]] || fail "the longer run ended before the click during it (too short for this machine)"
xdotool mousemove --window "$wid" $((232 * scale)) $((460 * scale))  # rest on QUIT
wait_for "result table DATA/LONG.DAT after the longer run" run_done LONG.DAT
grep -q "^$long_orders" SYSTEM/korvale.cfg || fail "the longer run's orders were not stored"
grep -q "^ 0.00000" SYSTEM/korvale.cfg || fail "the longer run's qi limit was not stored"
screenshot real-window-after-long-run
# The form answers the next click: the XYZ switch (row 11) changes its value.
# Had the click during the run been acted on afterwards, the program would
# have ended (QUIT) or an editor would take this click.
before="$(looks 335 408 40 12)"
click 100 415  # row 11
changed() { [[ "$(looks 335 408 40 12)" != "$before" ]]; }
wait_for "the XYZ switch to answer after the longer run" changed
click 232 460  # QUIT

deadline=$((SECONDS + bound))
while alive && ((SECONDS < deadline)); do sleep 0.05; done
alive && fail "korvale did not end after QUIT"
status=0
wait "$pid" || status=$?
pid=""
wid=""  # gone with the program: a failure below has no window to take a picture of
[[ "$status" == 0 ]] || fail "exit code $status after QUIT"

# This machine may have no sound card: the program goes on silently, and the
# sound library's complaints stay off the terminal.
if grep -q '^ALSA' "$work/stderr.log"; then fail "ALSA lines on standard error"; fi

for f in DATA/DECAGON.DAT XYZ/DECAGON.xyz PS/DECAGON.PS SYSTEM/korvale.cfg DATA/LONG.DAT; do
  [[ -s "$f" ]] || fail "$f missing or empty"
done

if command -v identify >/dev/null && [[ -f "$shots/real-window.png" ]]; then
  size="$(identify -format '%w %h %k' "$shots/real-window.png")"
  read -r w h colours <<<"$size"
  ((w == 640 * scale && h == 480 * scale)) || fail "screenshot is $w x $h"
  ((colours >= 8)) || fail "screenshot has only $colours colours"
fi
echo "real window: EXECUTE, typing without pauses, a click during a run, QUIT done, exit code 0, screenshots in $shots"
