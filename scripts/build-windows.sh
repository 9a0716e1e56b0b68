#!/usr/bin/env bash
# Builds Nimbrel for 64-bit Windows with MinGW-w64 (a static
# build-windows/nimbrel.exe, no DLL beside it) and, with --tests, its unit
# tests, run under Wine, and the end-to-end tests of nimbrel.exe under Wine
# on a pseudo-terminal (built natively in build-wine-e2e/). Installs the
# Debian packages it needs when run as root. NIMBREL_WERROR=ON (as CI sets
# it) makes every compiler warning an error.
set -euo pipefail
cd "$(dirname "$0")/.."
tests=OFF
[ "${1:-}" = "--tests" ] && tests=ON
packages=(cmake make g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64)
[ "$tests" = ON ] && packages+=(googletest wine wine64 g++ pkg-config libncurses-dev libgtest-dev libvterm-dev)
bash scripts/ensure-packages.sh "${packages[@]}"
jobs=$(nproc)
[ "$jobs" -gt 6 ] && jobs=6
werror=${NIMBREL_WERROR:-OFF}
cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DNIMBREL_TESTS="$tests" -DNIMBREL_WERROR="$werror" >/dev/null
cmake --build build-windows -j"$jobs"

# Nothing but Windows' own DLLs may be needed beside the program.
imports=$(x86_64-w64-mingw32-objdump -p build-windows/nimbrel.exe | sed -n 's/^\s*DLL Name: //p')
for dll in $imports; do
  case "${dll,,}" in
    kernel32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-*.dll | advapi32.dll | user32.dll) ;;
    *) echo "build-windows/nimbrel.exe needs $dll: not a system DLL" >&2; exit 1 ;;
  esac
done
echo "build-windows/nimbrel.exe: $(stat -c %s build-windows/nimbrel.exe) bytes, imports $(echo $imports)"
[ "$tests" = ON ] || exit 0

# One Wine prefix for every test of the run: wineboot's first start takes
# some seconds, each later start a fraction of one.
export WINEPREFIX=$PWD/build-windows/wineprefix WINEDEBUG=-all
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  start=$(date +%s%N)
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w
  echo "wineboot: $((($(date +%s%N) - start) / 1000000)) ms"
fi
# One server for the prefix while the tests run, rather than one started and
# stopped with each program, and Wine's own services started before the
# tests, apart from their output (which ctest waits to see closed).
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
ctest --test-dir build-windows --output-on-failure --no-tests=error -j"$jobs"
cmake -S . -B build-wine-e2e -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNIMBREL_WERROR="$werror" \
  -DNIMBREL_WINDOWS_EXE="$PWD/build-windows/nimbrel.exe" -DNIMBREL_WINDOWS_PREFIX="$WINEPREFIX" >/dev/null
cmake --build build-wine-e2e -j"$jobs" --target wine_e2e_tests
ctest --test-dir build-wine-e2e --output-on-failure --no-tests=error -j"$jobs" -L wine
