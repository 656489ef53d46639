#!/usr/bin/env bash
# Sets everything up and runs the whole test suite: once as built, once more
# under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh" --test
build="${KORVALE_BUILD_DIR:-$here/build}"
# The suite includes the Python module's pytest suite (test python_module:
# /usr/bin/python3 -m pytest python/tests); any failure fails this script.
(cd "$build" && ctest --output-on-failure -j2)

# The "sanitize" preset of CMakePresets.json; KORVALE_SANITIZE_BUILD_DIR moves
# its build directory.
asan="${KORVALE_SANITIZE_BUILD_DIR:-$here/build-sanitize}"
(cd "$here" && cmake --preset sanitize -B "$asan" >/dev/null)
cmake --build "$asan" -j2
# Any sanitizer report fails the test that caused it. The real-window tests
# stay out of this pass: the system's X and SDL libraries are not built with
# the sanitizers.
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
(cd "$asan" && ctest --output-on-failure -j2 -LE window)

# Each reader's fuzzer for a short, bounded time (fuzz/README.md).
"$here/fuzz/run.sh" --seconds 20
