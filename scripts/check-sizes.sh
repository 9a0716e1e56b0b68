#!/usr/bin/env bash
# Checks that no file in src/ is longer than 500 lines, so that each reads
# at once. Tables are let off: a file that is mostly data grows with its
# data. Files being split now are listed apart, until their split lands.
# Prints each file over the limit and fails if there is one.
set -euo pipefail
cd "$(dirname "$0")/../src"

limit=500
# Mostly a table.
tables=(
  reference/mci_chart_table.cpp
  platform/terminal/cap_table.cpp
  platform/windows/key_table.cpp
)
# Being split: over the limit until their rework lands; delete each line
# as its file comes under.
being_split=(
  platform/posix/text_file.cpp
  platform/posix/terminal_backend.cpp
  platform/windows/console_backend.cpp
  platform/terminal/key_decoder.cpp
)

bad=0
while IFS= read -r file; do
  lines=$(wc -l <"$file")
  ((lines > limit)) || continue
  for known in "${tables[@]}" "${being_split[@]}"; do
    [[ $file == "$known" ]] && continue 2
  done
  echo "src/$file: $lines lines, over $limit"
  bad=1
done < <(find . -type f \( -name '*.h' -o -name '*.cpp' \) -printf '%P\n' | sort)
exit "$bad"
