#!/usr/bin/env bash
# The libraries form a stack, bottom to top as README.md's architecture
# table lists them: each one links only libraries listed before it, and the
# libraries of the window's side (display, window, screen, frame) are linked
# by none of the others. Each library is one folder of src/: its sources lie
# there, and what its folder includes comes from it or from the libraries it
# links, directly or through others. A test program links the window's side
# only when its folder of tests/ is one of a library of that side
# (tests/generation for korvale_generation, tests/batch for korvale-batch:
# none of it).
# Usage: layers_test.sh README.md LINKS SRC TESTS
#   LINKS: one line per library and test program of the build,
#   "library|test<TAB>name<TAB>links<TAB>sources" (lists separated by spaces),
#   as tests/CMakeLists.txt writes it.
set -euo pipefail
readme="$1"
links_file="$2"
src="$3"
tests="$4"
status=0
problem() {
  echo "$*" >&2
  status=1
}

# The table's rows: | `korvale_name` | `src/folder/` | ... |
declare -A rank folder_of library_of
order=()
while IFS='|' read -r _ name folder _; do
  name="$(tr -d ' `' <<<"$name")"
  folder="$(tr -d ' `' <<<"$folder")"
  folder="${folder#src/}"
  folder="${folder%/}"
  [[ "$name" == korvale_* ]] || continue
  if [[ -n "${library_of[$folder]:-}" ]]; then
    problem "README.md: src/$folder/ is the folder of both ${library_of[$folder]} and $name"
  fi
  rank[$name]=${#order[@]}
  folder_of[$name]="$folder"
  library_of[$folder]="$name"
  order+=("$name")
done < <(sed -n '/^## Architecture/,/^## /p' "$readme" | grep '^| `korvale_')
[[ ${#order[@]} -gt 0 ]] || { echo "$readme: no architecture table" >&2; exit 1; }

window_side=" korvale_display korvale_window korvale_screen korvale_frame "

declare -A links_of sources_of seen test_links test_sources
while IFS=$'\t' read -r kind name links sources; do
  if [[ "$kind" == test ]]; then
    test_links[$name]="$links"
    test_sources[$name]="$sources"
    continue
  fi
  seen[$name]=1
  links_of[$name]="$links"
  sources_of[$name]="$sources"
  if [[ -z "${rank[$name]:-}" ]]; then
    problem "$name is a library of the build but not in README.md's architecture table"
  fi
done <"$links_file"
for name in "${order[@]}"; do
  [[ -n "${seen[$name]:-}" ]] || problem "README.md's architecture table lists $name, which the build does not have"
done

for name in "${!seen[@]}"; do
  [[ -n "${rank[$name]:-}" ]] || continue
  for link in ${links_of[$name]}; do
    [[ "$link" == korvale_* ]] || continue
    if [[ -z "${rank[$link]:-}" ]]; then
      problem "$name links $link, which README.md's architecture table does not list"
    elif ((rank[$link] >= rank[$name])); then
      problem "$name links $link, which is not below it in README.md's architecture table"
    elif [[ "$window_side" != *" $name "* && "$window_side" == *" $link "* ]]; then
      problem "$name links $link: only the window's side links the display, window, screen and frame"
    fi
  done
  for source in ${sources_of[$name]}; do
    # Generated sources (the font) live in the build tree.
    [[ "$source" == "$src"/* ]] || continue
    if [[ "$source" != "$src/${folder_of[$name]}/"* ]]; then
      problem "$name: source ${source#"$src"/} is not in its folder src/${folder_of[$name]}/"
    fi
  done
done

# What each library reaches, itself included.
reach() {
  local name="$1" link
  [[ " $reached " == *" $name "* ]] && return 0
  reached+=" $name"
  for link in ${links_of[$name]:-}; do
    [[ -n "${rank[$link]:-}" ]] && reach "$link"
  done
  return 0
}
for name in "${order[@]}"; do
  [[ -n "${seen[$name]:-}" ]] || continue
  folder="${folder_of[$name]}"
  reached=""
  reach "$name"
  # The library's own files: its headers and its sources (a program's
  # main.cpp may share the folder).
  files=("$src/$folder"/*.h)
  for source in ${sources_of[$name]}; do
    [[ "$source" == "$src/$folder/"* ]] && files+=("$source")
  done
  for file in "${files[@]}"; do
    [[ -f "$file" ]] || continue
    while IFS= read -r included; do
      included_folder="${included%%/*}"
      owner="${library_of[$included_folder]:-}"
      [[ -n "$owner" ]] || continue
      if [[ " $reached " != *" $owner "* ]]; then
        problem "${file#"$src"/} includes \"$included\": $name does not link $owner"
      fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([a-z_]*\/[^"]*\)".*/\1/p' "$file")
  done
done

for test in "${!test_links[@]}"; do
  folder=""
  for source in ${test_sources[$test]}; do
    [[ "$source" == "$tests"/*/* && "$source" != "$tests"/support/* ]] || continue
    folder="${source#"$tests"/}"
    folder="${folder%%/*}"
    break
  done
  [[ -n "$folder" ]] || { problem "$test: no source in a folder of tests/"; continue; }
  tested="${library_of[$folder]:-}"
  [[ "$window_side" == *" $tested "* ]] && continue
  for link in ${test_links[$test]}; do
    if [[ "$window_side" == *" $link "* ]]; then
      problem "$test links $link: the tests of tests/$folder/ run without the window's side"
    fi
  done
done

# The check must have seen the stack and the tests themselves.
[[ -n "${test_links[test_generation]:-}" ]] || problem "$links_file: no test_generation"
[[ " ${links_of[korvale_text]:-} " == *" korvale_platform "* ]] || problem "$links_file: korvale_text links no korvale_platform"
exit $status
