#!/usr/bin/env bash
# The window on a small screen: under Xvfb at 1366 x 768, korvale opens its
# window at scale 1, whole on the screen, and QUIT at that scale ends it;
# KORVALE_SCALE=2 is taken as asked; a value it cannot take is named on
# standard error and the scale that fits is taken. No start writes a line of
# the sound library (the virtual machine has no sound card).
#
# Every wait ends as soon as its condition holds and fails only after
# KORVALE_WAIT_SECONDS (default 300); no step waits for a fixed time.
# Usage: window_scale_test.sh KORVALE SOURCE_DIR
# Exit code 77 (skipped) when xvfb-run, xdotool or ImageMagick is not installed.
set -euo pipefail

screen_w=1366 screen_h=768
if [[ "${1:-}" != "--inside" ]]; then
  for tool in xvfb-run xdotool import; do
    if ! command -v "$tool" >/dev/null; then
      echo "SKIP: $tool is not installed (scripts/setup.sh --test installs it)"
      exit 77
    fi
  done
  exec xvfb-run -a -s "-screen 0 ${screen_w}x${screen_h}x24" "$0" --inside "$@"
fi
shift

korvale="$1" source="$2"
bound="${KORVALE_WAIT_SECONDS:-300}"
work="$(mktemp -d)"
pid=""
cleanup() {
  [[ -n "$pid" ]] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [[ -s "$work/stderr.log" ]] && { echo "--- korvale stderr:" >&2; cat "$work/stderr.log" >&2; }
  exit 1
}

mkdir -p "$work/run/SYSTEM" "$work/run/DATA" "$work/run/XYZ" "$work/run/PS"
cp "$source"/data/SYSTEM/* "$work/run/SYSTEM/"
cd "$work/run"
export SDL_VIDEODRIVER=x11
unset SDL_AUDIODRIVER  # the program's own choice of sound, as a user starts it

alive() { [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; }

# Starts korvale with KORVALE_SCALE set to $1 ("-": unset) and finds its
# window; its geometry lands in x, y, w, h. A display connection refused
# right at start-up is tried again.
start_korvale() {
  local attempt
  for attempt in 1 2 3; do
    if [[ "$1" == "-" ]]; then
      env -u KORVALE_SCALE "$korvale" >"$work/stdout.log" 2>"$work/stderr.log" &
    else
      KORVALE_SCALE="$1" "$korvale" >"$work/stdout.log" 2>"$work/stderr.log" &
    fi
    pid=$!
    wid=""
    local deadline=$((SECONDS + bound))
    while ((SECONDS < deadline)); do
      wid="$(xdotool search --onlyvisible --name '^KORVALE$' 2>/dev/null | head -1 || true)"
      [[ -n "$wid" ]] && break
      alive || break
      sleep 0.1
    done
    if [[ -n "$wid" ]]; then
      eval "$(xdotool getwindowgeometry --shell "$wid")"
      x=$X y=$Y w=$WIDTH h=$HEIGHT
      return 0
    fi
    alive && fail "no window named KORVALE after $bound s"
    local status=0
    wait "$pid" || status=$?
    pid=""
    grep -q "cannot start the display" "$work/stderr.log" || fail "korvale ended with exit code $status before its window showed"
  done
  fail "korvale could not open its window"
}

# Ends the korvale started last: a click on QUIT at scale $1, or, for a
# window larger than the screen, a request to close it (SIGTERM).
stop_korvale() {
  if [[ "$1" == quit ]]; then
    xdotool mousemove --window "$wid" $((232 * $2)) $((460 * $2)) click 1
  else
    kill -TERM "$pid"
  fi
  local deadline=$((SECONDS + bound))
  while alive && ((SECONDS < deadline)); do sleep 0.05; done
  alive && fail "korvale did not end"
  status=0
  wait "$pid" || status=$?
  pid=""
}

no_alsa_lines() {
  if grep -q '^ALSA' "$work/stderr.log"; then fail "$1: ALSA lines on standard error"; fi
}

# The form is drawn: the EXECUTE label (colour 3) in the rectangle 40,455
# 80x12 of the 640 x 480 picture, at scale $1.
form_shown() {
  local pixels
  pixels="$(import -window "$wid" -crop "$((80 * $1))x$((12 * $1))+$((40 * $1))+$((455 * $1))" \
    +repage -depth 8 txt:- 2>/dev/null)" || return 1
  [[ "${pixels^^}" == *"#00AAAA"* ]]
}
wait_for_form() {
  local deadline=$((SECONDS + bound))
  until form_shown "$1"; do
    alive || fail "korvale ended while waiting for the form"
    ((SECONDS < deadline)) || fail "no form after $bound s"
    sleep 0.05
  done
}

# Unset: the largest scale that fits 1366 x 768 is 1, and the window is
# whole on the screen.
start_korvale -
((w == 640 && h == 480)) || fail "window of $w x $h on a $screen_w x $screen_h screen, not 640 x 480"
((x >= 0 && y >= 0 && x + w <= screen_w && y + h <= screen_h)) || fail "window at $x,$y ($w x $h) is not on the screen"
wait_for_form 1
stop_korvale quit 1
((status == 0)) || fail "exit code $status after QUIT at scale 1"
no_alsa_lines "scale chosen"
if grep -q KORVALE_SCALE "$work/stderr.log"; then fail "a note on KORVALE_SCALE without it set"; fi

# A value that is not a scale: named on standard error, and the scale that fits.
start_korvale 5
((w == 640 && h == 480)) || fail "KORVALE_SCALE=5: window of $w x $h, not 640 x 480"
wait_for_form 1
stop_korvale quit 1
((status == 0)) || fail "exit code $status after QUIT with KORVALE_SCALE=5"
grep -q 'KORVALE_SCALE="5" is not 1, 2 or 3; the window takes scale 1' "$work/stderr.log" ||
  fail "KORVALE_SCALE=5 not reported on standard error"
no_alsa_lines "KORVALE_SCALE=5"

# Asked for: taken even when it does not fit.
start_korvale 2
((w == 1280 && h == 960)) || fail "KORVALE_SCALE=2: window of $w x $h, not 1280 x 960"
stop_korvale close
no_alsa_lines "KORVALE_SCALE=2"
if grep -q KORVALE_SCALE "$work/stderr.log"; then fail "a note on KORVALE_SCALE=2, a value it takes"; fi

echo "window scale: 1 on a $screen_w x $screen_h screen, KORVALE_SCALE taken or refused with a note, no ALSA lines"
