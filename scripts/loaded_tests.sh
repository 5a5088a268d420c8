#!/usr/bin/env bash
# Runs the real-time tests (ctest label "realtime": pseudo-terminals, sockets, child processes,
# the real clock) once more on a loaded machine: all of them at once, twice as many as there
# are cores, beside a busy loop on every core. A test that holds only on an idle machine
# fails here, not for someone who runs the suite beside a build.
#   bash scripts/loaded_tests.sh [BUILD_DIR] [BUSY_LOOPS] [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
cores="$(nproc)"
loops="${2:-$cores}"
jobs="${3:-$((2 * cores))}"

busy=()
stop_busy() {
    for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap stop_busy EXIT
for ((i = 0; i < loops; ++i)); do
    bash -c 'while :; do :; done' &
    busy+=("$!")
done
export QT_QPA_PLATFORM=offscreen
# As in scripts/test.sh's ctest stages, a test that fails is run once more before the run
# fails; the first failure stays in the log.
ctest --test-dir "$build" -L realtime -j"$jobs" --output-on-failure --timeout 300 --repeat until-pass:2
