#!/usr/bin/env bash
# Hardening checks for CI, run before the main tests:
#   1. every test under AddressSanitizer and UndefinedBehaviorSanitizer, in a
#      build directory of its own, with bounds-checked standard containers;
#   2. each fuzz target for a bounded time (fuzz/run.sh).
# Any finding fails the script, and so does any compiler warning.
#
#   scripts/run-hardening.sh [FUZZ-SECONDS-PER-TARGET]   (default 25)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-25}"
jobs="$(nproc)"

bash "$root/scripts/ensure-packages.sh" cmake make g++ clang libclang-rt-dev pkg-config ncurses-term \
  libncurses-dev libgtest-dev libvterm-dev strace fusefat dosfstools e2fsprogs clang-format

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
build="$root/build-sanitize"
# Warnings are errors here and in the fuzz build that fuzz/run.sh makes.
export NIMBREL_WERROR=ON
cmake -S "$root" -B "$build" -DNIMBREL_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="-D_GLIBCXX_ASSERTIONS" -DNIMBREL_WERROR=ON >/dev/null
cmake --build "$build" -j"$jobs"
# halt_on_error: the first report fails its test; leaks are reported at exit.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# Both stages run whatever the first finds, so one CI run shows every finding.
status=0
ctest --test-dir "$build" --output-on-failure --no-tests=error -j"$jobs" || status=1

echo "== fuzz targets, ${seconds}s each"
bash "$root/fuzz/run.sh" "$seconds" || status=1

[ "$status" -eq 0 ] && echo "== hardening: no findings" || echo "== hardening: FINDINGS above" >&2
exit "$status"
