#!/usr/bin/env bash
# Reproduces everything docs/reliability.md reports: every test in the release and the
# sanitizer builds (the fault campaign included), the static analysis and the fuzzers
# (all through scripts/test.sh, whose fuzz runs are CI's short ones), the fuzzers again to one
# million executions each (or 30 minutes, whichever comes first), then the two soaks.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/test.sh
FUZZ_RUNS=1000000 FUZZ_SECONDS=1800 bash scripts/fuzz.sh
export QT_QPA_PLATFORM=offscreen
build/bin/soak failing 60 5
build/bin/soak wronglead 120 10
