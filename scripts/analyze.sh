#!/usr/bin/env bash
# Static analysis of the project's own code: clang-tidy with the checks in .clang-tidy, then
# cppcheck on the same sources and the tests. Any finding of either fails the script. Reads
# the compile database of a build folder (build/, or the one given), which it configures
# when it is missing; run it after a build, so that the generated moc headers exist.
#
#   bash scripts/analyze.sh [BUILD_DIR]
#   M256_ANALYZE_JOBS=N bash scripts/analyze.sh   N files at a time (default 2; CI: every core)
#   M256_TIDY_TESTS=1 bash scripts/analyze.sh   clang-tidy on the tests as well (slower:
#                                               QtTest and GoogleTest headers in every file)
#   M256_TSAN=1 bash scripts/analyze.sh         also the device simulator's tests, the port's
#                                               and the engine's whole runs against the
#                                               simulator under ThreadSanitizer (build-tsan/)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
build="${1:-build}"
jobs="${M256_ANALYZE_JOBS:-2}"
[ -f "$build/compile_commands.json" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null

# Every source in the compile database except build folders and generated moc files.
mapfile -t all < <(grep -o '"file": "[^"]*"' "$build/compile_commands.json" |
  sed -e 's/^"file": "//' -e 's/"$//' | sort -u | grep "^$root/" |
  grep -v -E "^$root/build[^/]*/|_autogen/")
if [ "${M256_TIDY_TESTS:-0}" = 1 ]; then
  tidy=("${all[@]}")
else
  mapfile -t tidy < <(printf '%s\n' "${all[@]}" | grep -v "^$root/tests/")
fi

echo "clang-tidy: ${#tidy[@]} files"
# clang-tidy prints findings on stdout; of its stderr only the counts of hidden warnings
# (those in Qt's and the system's headers) are dropped.
if ! printf '%s\0' "${tidy[@]}" | xargs -0 -n 2 -P "$jobs" clang-tidy -p "$build" --quiet \
    2> >(grep -v -E '^[0-9]+ warnings? generated\.$' >&2 || true); then
  echo "clang-tidy reported findings" >&2
  exit 1
fi

# The fuzz targets are built only in build-fuzz/ (clang); cppcheck reads them without flags.
mapfile -t fuzz < <(find "$root/fuzz" -maxdepth 1 -name '*.cpp' 2>/dev/null | sort)
for f in "${fuzz[@]}"; do
  printf '%s\n' "${all[@]}" | grep -qxF "$f" || all+=("$f")
done
echo "cppcheck: ${#all[@]} files"
# The GoogleTest and QtTest macros as they behave, so test bodies parse and a failed check
# is known to leave the test.
cppcheck --quiet --error-exitcode=1 --inline-suppr -j "$jobs" \
  --enable=warning,performance,portability --std=c++20 --language=c++ \
  --library=posix --library=googletest --library=scripts/cppcheck-qtest.cfg \
  --suppressions-list=scripts/cppcheck.supp -I "$root" \
  "${all[@]}"

# The tool runs on one thread; the device simulator beside it in the tests has its own.
if [ "${M256_TSAN:-0}" = 1 ]; then
  echo "ThreadSanitizer: the simulator's thread beside the port and the engine"
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DM256_WITH_CONSOLE=OFF \
    -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
  cmake --build build-tsan -j"$jobs" --target devsim_tests port_tests whole_run_tests >/dev/null
  for t in devsim_tests port_tests whole_run_tests; do
    TSAN_OPTIONS=halt_on_error=1 "build-tsan/bin/$t" --gtest_brief=1
  done
fi
echo "analysis: no findings"
