#!/usr/bin/env bash
# Builds and runs every test: the release build and its ctest, its real-time tests a second
# time on a loaded machine, the Debian package check, the AddressSanitizer and
# UndefinedBehaviorSanitizer build and its ctest, the static analysis, short fuzz runs
# (scripts/fuzz.sh has the long ones) and the Windows build with its tests under Wine
# (scripts/windows.sh). Any failing test, finding or sanitizer report fails the script.
#
# The stages run side by side, each with every core (`nproc`, so `taskset -c 0,1` gives a
# 2-core run), under rules that keep the machine loaded but not starved:
#   - one heavy stage at a time (a build, the analysis, the fuzzers): each fills every core;
#   - beside it, two real-time stages at most (a ctest run, the package check, the Wine
#     tests): twice as many tests as cores beside a full load is the load those tests are
#     written for, the one scripts/loaded_tests.sh makes;
#   - the loaded run of the real-time tests brings its own load and runs alone;
#   - a heavy stage runs at nice 10: it takes what the real-time stages leave, and they get a
#     core when they ask for one (a build beside them loads the machine without starving it).
# Each stage writes build-logs/STAGE.log; the end of a passed stage's log is printed, a failed
# stage's log whole. After a failure no new stage starts; those running are let finish.
set -euo pipefail
cd "$(dirname "$0")/.."
cores="$(nproc)"
logs=build-logs
rm -rf "$logs"
mkdir -p "$logs"
export QT_QPA_PLATFORM=offscreen
began=$SECONDS

clock() { local t=$((SECONDS - began)); printf '%02d:%02d' $((t / 60)) $((t % 60)); }

# Every package first and one at a time: apt-get takes a lock, so no stage below installs any.
bash scripts/deps.sh
bash scripts/windows_deps.sh
echo "[$(clock)] packages in place; $cores cores"

sanitizer_env() {
  export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:strict_string_checks=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export LSAN_OPTIONS=suppressions="$PWD/scripts/lsan.supp":print_suppressions=0
}

# The stages. The Windows tests drive the Windows programs with the release build's Linux
# programs, taken as hard links: the package check moves build/ out of reach meanwhile.
stage_release_build() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build -j"$cores"
  rm -rf build-host-programs
  cp -al build/bin build-host-programs
}
# A real-time test that fails is run once more before the stage fails: beside the other stages
# a whole run under the sanitizers was once seen to outlast its limit (it passes in 30 s
# alone). The first failure stays in the stage's log.
stage_release_tests() { ctest --test-dir build --output-on-failure -j"$cores" --repeat until-pass:2; }
# What the real-time tests assert must hold on a loaded machine.
stage_loaded_tests() { bash scripts/loaded_tests.sh build; }
# The Debian package, unpacked and run away from the build, then installed and removed.
stage_package_check() { bash scripts/package_check.sh; }
stage_sanitizer_build() {
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DM256_SANITIZE=ON >/dev/null
  cmake --build build-asan -j"$cores"
}
stage_sanitizer_tests() {
  sanitizer_env
  ctest --test-dir build-asan --output-on-failure -j"$cores" --repeat until-pass:2
}
# The project's own code, on the release build's compile database.
stage_analysis() { M256_ANALYZE_JOBS="$cores" bash scripts/analyze.sh build; }
stage_fuzz() {
  FUZZ_SECONDS="${FUZZ_SECONDS:-30}" FUZZ_DEEP_SECONDS="${FUZZ_DEEP_SECONDS:-30}" \
    FUZZ_JOBS="$cores" bash scripts/fuzz.sh
}
stage_windows_build() { bash scripts/windows.sh build; }
stage_windows_tests() { M256_HOST_BIN="$PWD/build-host-programs" bash scripts/windows.sh test; }

# In order of preference when several could start: the long chains first.
order=(release_build sanitizer_build windows_build release_tests package_check sanitizer_tests
       windows_tests fuzz analysis loaded_tests)
declare -A needs=(
  # after the package check, which moves build/ away while it runs
  [release_tests]="release_build package_check"
  [loaded_tests]="release_build package_check"
  [analysis]="release_build package_check"
  [package_check]=release_build
  [sanitizer_tests]=sanitizer_build
  [windows_tests]="windows_build release_build"
)
# heavy: fills every core; realtime: times itself against the clock; both: runs alone (it
# takes the heavy stage's place, and starts only when no real-time stage runs).
declare -A kind=(
  [release_build]=heavy [sanitizer_build]=heavy [windows_build]=heavy [analysis]=heavy
  [fuzz]=heavy [release_tests]=realtime [package_check]=realtime [sanitizer_tests]=realtime
  [windows_tests]=realtime [loaded_tests]=both
)
declare -A state started took pid_stage
for s in "${order[@]}"; do state[$s]=waiting; done
heavy_busy=no realtime_running=0 failed=no

# Each stage in a process group of its own, so that a stopped run stops the whole of every
# stage still running (its builds, tests, servers) and leaves nothing behind.
set -m
stop_stages() {
  local pid
  for pid in "${!pid_stage[@]}"; do kill -TERM -- "-$pid" 2>/dev/null || true; done
}
trap stop_stages EXIT
trap 'exit 130' INT TERM

can_start() {
  local s=$1 need
  for need in ${needs[$s]:-}; do [ "${state[$need]}" = passed ] || return 1; done
  case "${kind[$s]}" in
    heavy) [ "$heavy_busy" = no ] ;;
    realtime) [ "$realtime_running" -lt 2 ] ;;
    both) [ "$heavy_busy" = no ] && [ "$realtime_running" -eq 0 ] ;;
  esac
}

# occupy STAGE yes|no: takes or gives back what the stage's kind needs.
occupy() {
  local change=-1
  [ "$2" = yes ] && change=1
  case "${kind[$1]}" in
    heavy) heavy_busy=$2 ;;
    realtime) realtime_running=$((realtime_running + change)) ;;
    both) heavy_busy=$2 realtime_running=$((realtime_running + 2 * change)) ;;
  esac
}

start() {
  local s=$1
  # `times` at the end: the processor time of the stage's programs, which a loaded machine
  # changes far less than the wall time.
  (
    set -euo pipefail
    trap 'times >"$logs/$s.times"' EXIT
    [ "${kind[$s]}" != heavy ] || renice -n 10 -p "$BASHPID" >/dev/null
    "stage_$s"
  ) </dev/null >"$logs/$s.log" 2>&1 &
  pid_stage[$!]=$s
  state[$s]=running
  started[$s]=$SECONDS
  occupy "$s" yes
  echo "[$(clock)] start $s"
}

finished() {
  local s=$1 status=$2
  took[$s]=$((SECONDS - ${started[$s]}))
  occupy "$s" no
  if [ "$status" -eq 0 ]; then
    state[$s]=passed
    echo "[$(clock)] $s passed in ${took[$s]} s; the end of $logs/$s.log:"
    tail -n 4 "$logs/$s.log" | sed 's/^/    /'
  else
    state[$s]=failed
    failed=yes
    echo "[$(clock)] $s FAILED (exit $status) after ${took[$s]} s; $logs/$s.log:"
    echo "-------- $s"
    cat "$logs/$s.log"
    echo "-------- end of $s"
  fi
}

while :; do
  if [ "$failed" = no ]; then
    for s in "${order[@]}"; do
      [ "${state[$s]}" = waiting ] && can_start "$s" && start "$s"
    done
  fi
  [ "${#pid_stage[@]}" -gt 0 ] || break
  status=0
  wait -n -p done_pid "${!pid_stage[@]}" || status=$?
  s=${pid_stage[$done_pid]}
  unset "pid_stage[$done_pid]"
  finished "$s" "$status"
done

# The second line of `times`: user and system time of the stage's programs, as 1m2.345s.
cpu_seconds() {
  [ -f "$logs/$1.times" ] || { echo -; return; }
  sed -n 2p "$logs/$1.times" | tr 'ms' '  ' |
    awk '{ printf "%d", $1 * 60 + $2 + $3 * 60 + $4 }'
}
echo "stage             wall s  processor s  result"
for s in "${order[@]}"; do
  printf '%-17s %6s  %11s  %s\n' "$s" "${took[$s]:--}" "$(cpu_seconds "$s")" "${state[$s]}"
done
echo "all stages: $(clock) (mm:ss) on $cores cores"
for s in "${order[@]}"; do
  [ "${state[$s]}" = passed ] || { echo "tests: stage $s ${state[$s]}"; exit 1; }
done

release=$(ctest --test-dir build -N | sed -n 's/^Total Tests: //p')
sanitized=$(ctest --test-dir build-asan -N | sed -n 's/^Total Tests: //p')
echo "ctest (release and sanitizers), analysis, fuzzing and the Windows tests:"
echo "tests: $((release + sanitized)) passed, 0 failed"
