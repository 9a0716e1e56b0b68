#!/usr/bin/env bash
# Builds Nimbrel and its benches in Release (in build-bench/) and runs them:
# the micro benchmarks, then the program on a pseudo-terminal, then one
# table of every figure with its target. Options go to the bench, e.g.
#   scripts/run-bench.sh --terminal-only --runs=10 --dump
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/ensure-packages.sh cmake make g++ pkg-config libncurses-dev libvterm-dev libbenchmark-dev
jobs=$(nproc)
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DNIMBREL_TESTS=OFF -DNIMBREL_BENCH=ON >/dev/null
cmake --build build-bench -j"$jobs" >/dev/null
exec build-bench/bench/nimbrel_bench "$@"
