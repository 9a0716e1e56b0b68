#!/usr/bin/env bash
# Builds Nimbrel and runs every test. NIMBREL_WERROR=ON (as CI sets it)
# makes every compiler warning an error. The tests are configured on
# whatever build/ had before, and a run in which no test ran fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/ensure-packages.sh cmake make g++ pkg-config libncurses-dev ncurses-term libgtest-dev libvterm-dev strace \
  fusefat dosfstools e2fsprogs clang-format
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNIMBREL_TESTS=ON \
  -DNIMBREL_WERROR="${NIMBREL_WERROR:-OFF}" >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure --no-tests=error -j"$jobs"
