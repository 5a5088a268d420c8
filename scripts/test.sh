#!/usr/bin/env bash
# Builds and runs every test: once as a release build (its real-time tests a second time on
# a loaded machine), once under AddressSanitizer and UndefinedBehaviorSanitizer, with the
# Debian package checked after the release tests, then the Windows build under Wine
# (scripts/windows.sh). Any failure or sanitizer report fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs="$(nproc)"
export QT_QPA_PLATFORM=offscreen

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

# The real-time tests once more, all at once beside a busy loop on every core: what they
# assert must hold on a loaded machine.
bash scripts/loaded_tests.sh build

# The Debian package, unpacked and run away from the build, then installed and removed.
bash scripts/package_check.sh

export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions="$PWD/scripts/lsan.supp":print_suppressions=0
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DM256_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan --output-on-failure -j"$jobs"

# Static analysis of the project's own code, on the release build's compile database.
bash scripts/analyze.sh build
bash scripts/fuzz.sh

# The Windows programs, cross-built and tested under Wine.
bash scripts/windows.sh

# Reached only when everything above passed (set -e).
release=$(ctest --test-dir build -N | sed -n 's/^Total Tests: //p')
sanitized=$(ctest --test-dir build-asan -N | sed -n 's/^Total Tests: //p')
echo "ctest (release and sanitizers), analysis and fuzzing:"
echo "tests: $((release + sanitized)) passed, 0 failed"
