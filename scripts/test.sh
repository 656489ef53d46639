#!/usr/bin/env bash
# Sets everything up and runs the whole test suite.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh" --test
build="${KORVALE_BUILD_DIR:-$here/build}"
cd "$build"
ctest --output-on-failure -j2
# Each reader's fuzzer for a short, bounded time (fuzz/README.md).
"$here/fuzz/run.sh" --seconds 20
