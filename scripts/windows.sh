#!/usr/bin/env bash
# The Windows programs: cross-builds them with mingw-w64 (build-win/), runs the GoogleTest
# programs under Wine through ctest and every tests/windows/*.sh, and leaves
# build-win/m256prog-<version>-win64.zip and the installer
# build-win/m256prog-<version>-win64-setup.exe (which tests/windows/installer.sh installs and
# uninstalls). The Linux programs the tests drive the Windows ones with (devsim, the
# reference hex2bin.exe, m256prog-cli) are taken from the folder M256_HOST_BIN names when the
# caller sets it (scripts/test.sh hands over the release build's), or else built in
# build-win-host/. Installs its Debian packages when missing (scripts/windows_deps.sh).
# Any failure fails the script.
#
#   bash scripts/windows.sh         everything, in that order
#   bash scripts/windows.sh build   the Wine prefix, the cross build and the two packages
#   bash scripts/windows.sh test    the rest, after a "build" (scripts/test.sh runs the two
#                                   apart, the build beside the Linux tests)
set -euo pipefail
cd "$(dirname "$0")/.."
source="$PWD"
jobs="$(nproc)"
part="${1:-all}"
case "$part" in all | build | test) ;; *) echo "usage: $0 [build|test]" >&2; exit 2 ;; esac

bash scripts/windows_deps.sh

# Wine: this build's own prefix, quiet, without the Mono and Gecko installers.
export WINEPREFIX="${WINEPREFIX:-$source/build-win/wineprefix}"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
version=$(sed -n 's/^project(m256prog .*VERSION \([0-9.]*\)).*/\1/p' CMakeLists.txt)
zip="build-win/m256prog-$version-win64.zip"
setup="build-win/m256prog-$version-win64-setup.exe"

if [ "$part" != test ]; then
  mkdir -p build-win
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Making the Wine prefix $WINEPREFIX"
    wine wineboot -i </dev/null >/dev/null 2>&1
    wineserver -w
  fi
  cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
        -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build-win -j"$jobs"
  # The zip and the installer, made before the scripts: tests/windows/installer.sh installs the
  # latter.
  rm -f "$zip" "$setup"
  (cd build-win && cpack >/dev/null)
  for package in "$zip" "$setup"; do
    [ -f "$package" ] || { echo "no $package"; exit 1; }
  done
  [ "$part" = all ] || { echo "Windows build done: $zip $setup"; exit 0; }
fi

for package in "$zip" "$setup"; do
  [ -f "$package" ] || { echo "no $package: run bash scripts/windows.sh build first"; exit 1; }
done
if [ -z "${M256_HOST_BIN:-}" ]; then
  cmake -S . -B build-win-host -DCMAKE_BUILD_TYPE=Release -DM256_WITH_CONSOLE=OFF >/dev/null
  # The Linux command line, whose exit statuses tests/windows/cli.sh compares with the Windows one.
  cmake --build build-win-host -j"$jobs" --target devsim_program hex2bin m256prog-cli
  M256_HOST_BIN="$source/build-win-host/bin"
fi
for program in devsim hex2bin.exe m256prog-cli; do
  [ -x "$M256_HOST_BIN/$program" ] || { echo "no $M256_HOST_BIN/$program"; exit 1; }
done

# One wineserver for the whole run (each Wine start costs seconds without it), stopped on
# every way out.
stop_wine() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
}
trap stop_wine EXIT
trap 'exit 130' INT TERM
# With no descriptor of ours (a persistent server holding a pipe would hold up its reader);
# one already running for this prefix is used. The first Wine start loads Wine and its helper
# programs; later ones are quick.
wineserver -p </dev/null >/dev/null 2>&1 || true
wine cmd /c exit </dev/null >/dev/null 2>&1 || true

ctest --test-dir build-win --output-on-failure

export M256_WIN_BIN="$source/build-win/bin" M256_HOST_BIN M256_SOURCE="$source"
failed=0
for test in tests/windows/*.sh; do
  [ "$(basename "$test")" = lib.sh ] && continue
  echo "== $test"
  bash "$test" || failed=1
done
[ "$failed" -eq 0 ] || { echo "Windows tests failed"; exit 1; }
echo "Windows build and tests passed: $zip $setup"
