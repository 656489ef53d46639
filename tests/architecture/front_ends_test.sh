#!/usr/bin/env bash
# The front ends sit on one workflow: the libraries word nothing for a front
# end and write none of its files, the indexing is the powder library's, the
# Python module holds argument conversion and result layout only, and
# korvale-batch's main.cpp is its pipeline, its options one table.
# Usage: front_ends_test.sh SRC PYTHON
set -euo pipefail
src="$1"
python="$2"
status=0
problem() {
  echo "$*" >&2
  status=1
}
# The code of a file without its comments (// to the line's end).
code() { sed -e 's://.*$::' "$1"; }

while IFS= read -r -d '' file; do
  case "$file" in "$src"/batch/*) continue ;; esac
  if code "$file" | grep -n '"[^"]*korvale-batch' >/dev/null; then
    problem "$file: a string naming korvale-batch outside src/batch: $(code "$file" | grep -n '"[^"]*korvale-batch' | head -1)"
  fi
  case "$file" in "$src"/powder/*) ;; *)
    if code "$file" | grep -q '\bmatchPeaks('; then problem "$file: calls matchPeaks outside src/powder"; fi ;;
  esac
done < <(find "$src" \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)

# Pictures only draw: no files, no staging.
if grep -ln 'TextWriter\|StagedFiles\|DosFileSystem' "$src"/pictures/* >/dev/null 2>&1; then
  problem "src/pictures writes files: $(grep -ln 'TextWriter\|StagedFiles\|DosFileSystem' "$src"/pictures/* | tr '\n' ' ')"
fi

# The Python module: no step of the workflow.
for step in matchPeaks searchThetaRange tauClassList rankGroups reflectionsInMemory startWindow; do
  for file in "$python"/*.cpp "$python"/*.h; do
    if code "$file" | grep -q "\\b$step("; then problem "$file: does the workflow's $step itself"; fi
  done
done
if code "$python/module.cpp" | grep -q '0\.3)'; then problem "python/module.cpp: types the search window"; fi

# The outputs' names come from one table: main.cpp lists none by hand.
if code "$src/batch/main.cpp" | grep -Eq '"\.(merged\.csv|match\.txt|groups\.txt|pattern\.(csv|png|pdf))"|Name\(base\)'; then
  problem "src/batch/main.cpp names the outputs by hand instead of reading kRunOutputs"
fi

# korvale-batch's help is made from its option table, and main.cpp is the
# pipeline: no usage text written out, no signal handling there.
if code "$src/batch/main.cpp" | grep -q 'usage: korvale-batch'; then
  problem "src/batch/main.cpp writes its usage text by hand instead of making it from the option table"
fi
if grep -rq '"usage: korvale-batch' "$src/batch"; then problem "src/batch: a usage text written out by hand"; fi
if code "$src/batch/main.cpp" | grep -Eq '\b(sigaction|pthread_sigmask)\b'; then
  problem "src/batch/main.cpp handles the signals itself"
fi

exit $status
