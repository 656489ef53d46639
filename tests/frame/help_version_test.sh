#!/bin/sh
# korvale --help and --version answer and end without a display (none is
# given them here: a window opened would fail), with the same version as
# korvale-batch; anything else is a usage error of one line and a pointer.
korvale=$1 batch=$2
fail() { echo "FAIL: $*"; exit 1; }
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$korvale" --help) || fail "--help ended with $?"
case $out in "usage: korvale"*) ;; *) fail "--help printed: $out" ;; esac
version=$(env -u DISPLAY -u WAYLAND_DISPLAY "$korvale" --version) || fail "--version ended with $?"
batchVersion=$("$batch" --version) || fail "korvale-batch --version ended with $?"
[ "$version" = "korvale ${batchVersion#korvale-batch }" ] || fail "versions differ: '$version', '$batchVersion'"
echo "$version" | grep -Eq '^korvale [0-9]+\.[0-9]+\.[0-9]+$' || fail "not a version: $version"
err=$(mktemp)
env -u DISPLAY -u WAYLAND_DISPLAY "$korvale" --bogus 2> "$err"
status=$?
[ $status -eq 64 ] || fail "--bogus ended with $status"
[ "$(cat "$err")" = "korvale: unknown argument \"--bogus\"
try 'korvale --help'" ] || fail "--bogus said: $(cat "$err")"
rm -f "$err"
echo ok
