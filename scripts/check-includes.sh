#!/usr/bin/env bash
# Checks that every #include "..." in src/ goes down the layers or stays in
# its own, never up (README, "Layout of the source"):
#   main.cpp > lifecycle > browser, mci, reference > screen > state > platform
# and that only main.cpp and platform/terminal/ include platform/terminal/
# (and platform/windows/, whose console reuses the terminal's frame writer
# and key decoder), and only main.cpp and platform/windows/ include
# platform/windows/.
# Prints each include against the rules and fails if there is one.
set -euo pipefail
cd "$(dirname "$0")/../src"

rank() {
  case "$1" in
    platform) echo 0 ;;
    state) echo 1 ;;
    screen) echo 2 ;;
    browser | mci | reference) echo 3 ;;
    lifecycle) echo 4 ;;
    main.cpp) echo 5 ;;
    *) echo -1 ;;  # a new folder must be given its place here
  esac
}

bad=0
while IFS= read -r hit; do
  file=${hit%%:*}
  [[ $hit =~ \#include\ \"([^\"]*)\" ]] || continue
  target=${BASH_REMATCH[1]}
  from=${file%%/*}
  to=${target%%/*}
  if [[ $target != */* ]]; then
    why="names no folder"
  elif (($(rank "$from") < 0 || $(rank "$to") < 0)); then
    why="a folder with no layer"
  elif (($(rank "$to") > $(rank "$from"))); then
    why="includes upward"
  elif [[ $target == platform/terminal/* ]] &&
    [[ $file != main.cpp && $file != platform/terminal/* && $file != platform/windows/* ]]; then
    why="only main.cpp and platform/terminal/ talk to the terminal"
  elif [[ $target == platform/windows/* ]] &&
    [[ $file != main.cpp && $file != platform/windows/* ]]; then
    why="only main.cpp and platform/windows/ talk to Windows"
  else
    continue
  fi
  echo "src/$hit: $why"
  bad=1
done < <(grep -rn --include='*.h' --include='*.cpp' '^#include "' -- *)
exit "$bad"
