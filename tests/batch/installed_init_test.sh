#!/usr/bin/env bash
# korvale-batch as scripts/run.sh installs it (cmake --install into a
# prefix): --init in a directory outside the source tree prepares it with
# exactly the files of data/, and the default run succeeds there.
# Usage: installed_init_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build="$1" source="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
batch="$tmp/prefix/bin/korvale-batch"
[[ -x "$batch" ]] || { echo "FAIL: no korvale-batch in $tmp/prefix/bin" >&2; exit 1; }
# The installed program alone: no data folder beside it to find.
[[ -z "$(find "$tmp/prefix" -name '*.dat' -o -name '*.model' -o -name '*.cfg')" ]] ||
  { echo "FAIL: the install holds data files; the test would not show that the program needs none" >&2; exit 1; }

mkdir "$tmp/work"
(cd "$tmp/work" && "$batch" --init >"$tmp/init.log" 2>&1) || { cat "$tmp/init.log" >&2; echo "FAIL: --init" >&2; exit 1; }
status=0
for folder in SYSTEM tables models; do
  diff -r "$source/data/$folder" "$tmp/work/$folder" >&2 || { echo "FAIL: $folder differs from data/$folder" >&2; status=1; }
done
for folder in DATA XYZ PS; do
  [[ -d "$tmp/work/$folder" ]] || { echo "FAIL: no folder $folder" >&2; status=1; }
done
(cd "$tmp/work" && "$batch" >"$tmp/run.log" 2>&1) || { cat "$tmp/run.log" >&2; echo "FAIL: the run after --init" >&2; status=1; }
[[ -s "$tmp/work/DATA/DECAGON.DAT" ]] || { echo "FAIL: no result table" >&2; status=1; }
exit $status
