#!/usr/bin/env bash
# Checks that every C++ file of the tree is as clang-format lays it out
# (.clang-format); prints each file that is not, and fails if there is one.
# Exits 77 (the tests show it skipped) where clang-format is not installed.
set -uo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || {
  echo "clang-format is not installed: not checked"
  exit 77
}
mapfile -d '' files < <(find src tests bench fuzz \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
unformatted="$(clang-format --dry-run "${files[@]}" 2>&1 | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning:.*/\1/p' | sort -u)"
[ -z "$unformatted" ] && exit 0
echo "not laid out by clang-format (clang-format -i FILE):"
echo "$unformatted"
exit 1
