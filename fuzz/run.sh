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
#
# NIMBREL_FUZZ_JOBS=N runs N fuzzing processes a target side by side
# (libFuzzer's -jobs and -workers), sharing its working corpus; their logs
# are kept in logs/<target>/ and read for findings and figures.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-30}"
shift || true
build="${NIMBREL_FUZZ_BUILD:-$root/build-fuzz}"
jobs="${NIMBREL_FUZZ_JOBS:-0}"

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
cmake --build "$build" -j"${NIMBREL_BUILD_JOBS:-6}" --target "${build_targets[@]}"

# Inputs large enough for a file of 2001 lines or a line of 256 characters.
# The program's: a file of 2000 lines (2000 bytes at the least) and some two
# thousand keys besides, enough to page through all of it and fill a line
# several times over. Every key costs it a command and a redraw, so a longer
# limit mostly buys slower inputs as the fuzzer grows them towards it.
max_len() {
  case "$1" in
    language_file) echo 8192 ;;
    *) echo 4096 ;;
  esac
}

mkdir -p "$build/corpus" "$build/artifacts" "$build/logs"
status=0
summary=()
for name in "${targets[@]}"; do
  seeds="$root/fuzz/corpus/$name"
  work="$build/corpus/$name"
  logs="$build/logs/$name"
  log="$logs.log"
  rm -rf "$logs"
  mkdir -p "$work" "$seeds" "$logs"
  parallel=()
  [ "$jobs" -gt 0 ] && parallel=(-jobs="$jobs" -workers="$jobs")
  echo "== fuzz_$name for ${seconds}s${parallel:+ in $jobs jobs}"
  # Paths are absolute: the targets that touch files work in a scratch
  # directory of their own. The jobs' logs (fuzz-N.log) land where the
  # fuzzer starts, the target's log directory.
  if (cd "$logs" && "$build/fuzz/fuzz_$name" "$work" "$seeds" "${parallel[@]}" \
      -max_total_time="$seconds" -max_len="$(max_len "$name")" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$name-") >"$log" 2>&1; then
    result=ok
  else
    result=FAILED
  fi
  job_logs=("$log")
  if [ "$jobs" -gt 0 ]; then
    job_logs=()
    for job_log in "$logs"/fuzz-*.log; do [ -e "$job_log" ] && job_logs+=("$job_log"); done
  fi
  # A job's finding does not always fail the process that ran the jobs.
  findings="$(grep -l -E 'ERROR: (libFuzzer|AddressSanitizer|LeakSanitizer)|check failed|runtime error:|^SUMMARY: ' \
    "${job_logs[@]}" /dev/null || true)"
  if [ "$result" != ok ] || [ -n "$findings" ]; then
    result="FAILED (see ${findings:-$log})"
    status=1
    for failed in ${findings:-$log}; do tail -n 40 "$failed" >&2; done
  fi
  # Executions summed over the jobs; the fuzzer's own view of its corpus
  # (inputs kept / their total size) from the last report of any job.
  runs="$(cat "${job_logs[@]}" | sed -n 's/^stat::number_of_executed_units: *//p' |
    awk '{ n += $1 } END { if (NR) print n }')"
  corpus="$(cat "${job_logs[@]}" | grep -o 'corp: [0-9]*/[0-9A-Za-z]*' | tail -n 1 | cut -d' ' -f2)"
  summary+=("$(printf '%-16s %-10s %10s executions  corpus %s' \
    "$name" "$result" "${runs:-?}" "${corpus:-?}")")
done

echo "== fuzz summary"
printf '%s\n' "${summary[@]}"
exit "$status"
