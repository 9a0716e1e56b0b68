#!/usr/bin/env bash
# Checks that every #include "..." in src/ goes down the layers or stays in
# its own, never up (doc/DEVELOPING.md, "Layout of the source"):
#   main.cpp > lifecycle > browser, mci, reference > screen > state > platform
# that platform/terminal/ (the terminal protocol both systems speak) is
# included only by main.cpp, itself and the two systems' folders; that
# platform/posix/ and platform/windows/ are included only by main.cpp
# (which picks the backend) and their own folder; and that no system header
# is included outside its system's folder.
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
    [[ $file != main.cpp && $file != platform/terminal/* && $file != platform/posix/* &&
      $file != platform/windows/* ]]; then
    why="only main.cpp and the platform's backends talk to the terminal"
  elif [[ $target == platform/posix/* ]] &&
    [[ $file != main.cpp && $file != platform/posix/* ]]; then
    why="only main.cpp and platform/posix/ talk to POSIX"
  elif [[ $target == platform/windows/* ]] &&
    [[ $file != main.cpp && $file != platform/windows/* ]]; then
    why="only main.cpp and platform/windows/ talk to Windows"
  else
    continue
  fi
  echo "src/$hit: $why"
  bad=1
done < <(grep -rn --include='*.h' --include='*.cpp' '^#include "' -- *)

# The system headers of each system, by name: POSIX's and the terminfo
# library's, Windows' and its C runtime's, and those both systems' C
# libraries give under the same name (Windows' for its open flags and
# file modes).
both_headers='fcntl|sys/stat|sys/types'
posix_headers='unistd|fcntl|termios|poll|signal|dirent|malloc|term|curses|ncurses|pwd|grp|utime|sys/.*|arpa/.*|netinet/.*'
windows_headers='windows|winbase|wincon|winnt|winuser|winerror|aclapi|sddl|io|direct|process|shlobj|shellapi|basetsd|ntstatus'
while IFS= read -r hit; do
  file=${hit%%:*}
  [[ $hit =~ \#include\ \<([^\>]*)\> ]] || continue
  header=${BASH_REMATCH[1],,}
  header=${header%.h}
  if [[ $header =~ ^($both_headers)$ ]]; then
    [[ $file == platform/posix/* || $file == platform/windows/* ]] && continue
    why="a system header outside platform/posix/ and platform/windows/"
  elif [[ $header =~ ^($posix_headers)$ ]]; then
    [[ $file == platform/posix/* ]] && continue
    why="a POSIX header outside platform/posix/"
  elif [[ $header =~ ^($windows_headers)$ ]]; then
    [[ $file == platform/windows/* ]] && continue
    why="a Windows header outside platform/windows/"
  else
    continue
  fi
  echo "src/$hit: $why"
  bad=1
done < <(grep -rn --include='*.h' --include='*.cpp' '^#include <' -- *)
exit "$bad"
