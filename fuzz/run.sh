#!/usr/bin/env bash
# Builds the fuzz targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in their own build directory and runs each for a
# bounded time, growing a working corpus seeded from fuzz/corpus/<target>/.
#
#   fuzz/run.sh [SECONDS-PER-TARGET [TARGET...]]
#
# Any finding (a crash, a failed check, a sanitizer report, a timeout or an
# out-of-memory) stops that target, leaves the input that caused it under the
# build directory's artifacts/ and makes the script exit non-zero. The
# figures of each run (executions, corpus size) are printed at the end.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-30}"
shift || true
build="${NIMBREL_FUZZ_BUILD:-$root/build-fuzz}"

bash "$root/scripts/ensure-packages.sh" cmake make clang libclang-rt-dev pkg-config libncurses-dev
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DNIMBREL_FUZZ=ON -DNIMBREL_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNIMBREL_WERROR="${NIMBREL_WERROR:-OFF}" >/dev/null

if [ "$#" -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for source in "$root"/fuzz/*_fuzzer.cpp; do
    name="$(basename "$source" _fuzzer.cpp)"
    targets+=("$name")
  done
fi
build_targets=()
for name in "${targets[@]}"; do build_targets+=("fuzz_$name"); done
cmake --build "$build" -j"$(nproc)" --target "${build_targets[@]}"

# Inputs large enough for a file of 2001 lines or a line of 256 characters.
max_len() {
  case "$1" in
    language_file | program) echo 8192 ;;
    *) echo 4096 ;;
  esac
}

mkdir -p "$build/corpus" "$build/artifacts" "$build/logs"
status=0
summary=()
for name in "${targets[@]}"; do
  seeds="$root/fuzz/corpus/$name"
  work="$build/corpus/$name"
  log="$build/logs/$name.log"
  mkdir -p "$work" "$seeds"
  echo "== fuzz_$name for ${seconds}s"
  # Paths are absolute: the targets that touch files work in a scratch
  # directory of their own.
  if "$build/fuzz/fuzz_$name" "$work" "$seeds" \
      -max_total_time="$seconds" -max_len="$(max_len "$name")" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$name-" >"$log" 2>&1; then
    result=ok
  else
    result="FAILED (see $log)"
    status=1
    tail -n 40 "$log" >&2
  fi
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
  # The fuzzer's own view of its corpus: inputs kept / their total size.
  corpus="$(grep -o 'corp: [0-9]*/[0-9A-Za-z]*' "$log" | tail -n 1 | cut -d' ' -f2)"
  summary+=("$(printf '%-16s %-10s %10s executions  corpus %s' \
    "$name" "$result" "${runs:-?}" "${corpus:-?}")")
done

echo "== fuzz summary"
printf '%s\n' "${summary[@]}"
exit "$status"
