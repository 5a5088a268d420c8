#!/usr/bin/env bash
# The Windows programs: cross-builds them with mingw-w64 (build-win/), builds the Linux
# programs the tests drive them with (build-win-host/: devsim, the reference hex2bin.exe),
# runs the GoogleTest programs under Wine through ctest and every tests/windows/*.sh, and
# leaves build-win/m256prog-<version>-win64.zip and the installer
# build-win/m256prog-<version>-win64-setup.exe (which tests/windows/installer.sh installs and
# uninstalls). Installs its Debian packages when missing
# (googletest: the sources the cross build compiles GoogleTest from).
# Any failure fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
source="$PWD"
jobs="$(nproc)"

packages=(g++-mingw-w64-x86-64-posix wine wine64 nsis cmake g++ googletest libgtest-dev libgmock-dev
          xvfb xdotool x11-utils fonts-dejavu-core imagemagick)
source "$source/scripts/install_packages.sh"
install_packages "${packages[@]}"

# Wine: this build's own prefix, quiet, without the Mono and Gecko installers.
export WINEPREFIX="${WINEPREFIX:-$source/build-win/wineprefix}"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p build-win
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Making the Wine prefix $WINEPREFIX"
  wine wineboot -i >/dev/null 2>&1
  wineserver -w
fi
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

cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-win -j"$jobs"
cmake -S . -B build-win-host -DCMAKE_BUILD_TYPE=Release -DM256_WITH_CONSOLE=OFF >/dev/null
cmake --build build-win-host -j"$jobs" --target devsim_program hex2bin
# The Linux command line, whose exit statuses tests/windows/cli.sh compares with the Windows one.
cmake --build build-win-host -j"$jobs" --target m256prog-cli

ctest --test-dir build-win --output-on-failure

# The zip and the installer, made before the scripts: tests/windows/installer.sh installs the
# latter.
version=$(sed -n 's/^project(m256prog .*VERSION \([0-9.]*\)).*/\1/p' CMakeLists.txt)
zip="build-win/m256prog-$version-win64.zip"
setup="build-win/m256prog-$version-win64-setup.exe"
rm -f "$zip" "$setup"
(cd build-win && cpack >/dev/null)
for package in "$zip" "$setup"; do
  [ -f "$package" ] || { echo "no $package"; exit 1; }
done

export M256_WIN_BIN="$source/build-win/bin" M256_HOST_BIN="$source/build-win-host/bin" M256_SOURCE="$source"
failed=0
for test in tests/windows/*.sh; do
  [ "$(basename "$test")" = lib.sh ] && continue
  echo "== $test"
  bash "$test" || failed=1
done
[ "$failed" -eq 0 ] || { echo "Windows tests failed"; exit 1; }
echo "Windows build and tests passed: $zip $setup"
