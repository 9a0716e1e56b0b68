#!/usr/bin/env bash
# Builds Nimbrel and opens a copy of the bundled sample language file in a
# scratch directory, so neither the sample nor the work tree is changed and
# the LANGUAGE.BAK it writes lands in the scratch directory.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/ensure-packages.sh cmake make g++ pkg-config libncurses-dev
cmake -S . -B build-sample -DCMAKE_BUILD_TYPE=Release -DNIMBREL_TESTS=OFF >/dev/null
cmake --build build-sample -j"$(nproc)" --target nimbrel
scratch=$(mktemp -d "${TMPDIR:-/tmp}/nimbrel-sample.XXXXXX")
cp examples/sample-language.txt "$scratch/LANGUAGE.TXT"
echo "Working copy: $scratch/LANGUAGE.TXT"
cd "$scratch"
exec "$OLDPWD/build-sample/nimbrel" LANGUAGE.TXT
