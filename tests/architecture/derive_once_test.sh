#!/usr/bin/env bash
# The lattice's point group and the run's equivalence are derived once per
# run, as the run is prepared (prepareGeneration), and carried in RunState;
# every later step (extinctions, merging, matching, ranking, the front ends)
# takes them from there. So findLatticePointGroup is called from
# prepareGeneration alone, and chooseEquivalence from there and from the
# group ranking, which tries the Laue class of each other group of the table.
# Usage: derive_once_test.sh SOURCE_DIR (the folders src/ and python/ are read)
set -euo pipefail
root="$1"
status=0

# Each call of NAME( outside comments, as "file:function" where function is
# the name of the definition (a line starting in column 0) that holds it.
calls() {
  local name="$1"
  find "$root/src" "$root/python" -name '*.cpp' -o -name '*.h' | sort | while read -r file; do
    awk -v name="$name" -v file="${file#"$root"/}" '
      /^[A-Za-z].*\(/ {
        definition = $0
        sub(/\(.*/, "", definition)
        n = split(definition, words, /[ *&:]+/)
        definition = words[n]
      }
      {
        line = $0
        sub(/\/\/.*/, "", line)
        if (index(line, name "(") == 0) next
        # Its own declaration and definition.
        if (line ~ "^[A-Za-z].* " name "\\(") next
        print file ":" definition
      }' "$file"
  done
}

check() {
  local name="$1" allowed="$2"
  local found
  found="$(calls "$name")"
  if [[ "$found" != "$allowed" ]]; then
    echo "$name is called from:" >&2
    echo "${found:-  (nowhere)}" | sed 's/^/  /' >&2
    echo "expected exactly:" >&2
    echo "$allowed" | sed 's/^/  /' >&2
    status=1
  fi
}

check findLatticePointGroup "src/generation/generation_run.cpp:prepareGeneration"
check chooseEquivalence "src/generation/generation_run.cpp:prepareGeneration
src/powder/group_ranking.cpp:rankGroups"
exit $status
