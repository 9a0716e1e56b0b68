#!/usr/bin/env bash
# Builds Nimbrel and its benches in Release (in build-bench/) and runs them:
# the micro benchmarks, then the program on a pseudo-terminal with nano and
# vim on the same file in the same run, then one table of every figure with
# the peers' figures, the ratios and the targets. Exits 2 while a target is
# missed. Options go to the bench, e.g.
#   scripts/run-bench.sh --quick
#   scripts/run-bench.sh --terminal-only --start-runs=45 --session-runs=15 --dump
# nano and vim are installed for the bench only: the program and its tests
# do not need them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/ensure-packages.sh cmake make g++ pkg-config libncurses-dev libvterm-dev libbenchmark-dev \
  nano vim
jobs=$(nproc)
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DNIMBREL_TESTS=OFF -DNIMBREL_BENCH=ON >/dev/null
cmake --build build-bench -j"$jobs" >/dev/null
NIMBREL_BENCH_COMMAND="scripts/run-bench.sh${*:+ $*}" exec build-bench/bench/nimbrel_bench "$@"
