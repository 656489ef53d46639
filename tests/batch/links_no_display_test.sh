#!/usr/bin/env bash
# korvale-batch runs without a window: it must not load SDL, and hold no
# screen or display code. (It may load libpng: cairo draws the pattern
# pictures with it.)
# Usage: links_no_display_test.sh KORVALE_BATCH
set -euo pipefail
batch="$1"
status=0
libraries="$(ldd "$batch" 2>/dev/null || true)"
for lib in libSDL2; do
  if grep -q "$lib" <<<"$libraries"; then
    echo "korvale-batch loads $lib:" >&2
    grep "$lib" <<<"$libraries" >&2
    status=1
  fi
done
symbols="$(nm -C "$batch")"
for name in 'korvale::ScreenKit' 'korvale::DisplayBackend' 'korvale::HeadlessBackend' 'korvale::RgbImage' \
            'korvale::beep' 'korvale::pollKey' 'SDL_Init'; do
  if grep -q "$name" <<<"$symbols"; then
    echo "korvale-batch holds $name" >&2
    status=1
  fi
done
# The check itself must see the program's own code.
grep -q 'korvale::runGeneration' <<<"$symbols" || { echo "no korvale::runGeneration in $batch" >&2; status=1; }
exit $status
