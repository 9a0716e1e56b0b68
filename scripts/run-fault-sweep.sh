#!/usr/bin/env bash
# The whole fault sweep by hand: builds, then fails every file call of the
# save, the backup and the rescue in turn under strace, on every layout,
# whatever the number of cores (CI takes a fixed share below 8 cores).
# Must run as root. Each failing run is listed; with a file argument, the
# list (and the summary line) is written there too.
#
#   scripts/run-fault-sweep.sh [FINDINGS-FILE]
#   NIMBREL_SWEEP_LAYOUT=Symlink scripts/run-fault-sweep.sh   (one layout)
#   NIMBREL_SWEEP_JOBS=N                                      (runs at once)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ]; then
  echo "run-fault-sweep.sh: the sweep runs as root (its layouts need other owners)" >&2
  exit 1
fi
bash scripts/ensure-packages.sh cmake make g++ pkg-config libncurses-dev ncurses-term libgtest-dev \
  libvterm-dev strace
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNIMBREL_WERROR="${NIMBREL_WERROR:-OFF}" >/dev/null
cmake --build build -j"$(nproc)" --target fault_sweep
export NIMBREL_SWEEP=full
if [ $# -ge 1 ]; then export NIMBREL_SWEEP_FINDINGS="$1"; fi
exec build/tests/fault_sweep
