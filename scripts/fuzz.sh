#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and UndefinedBehaviorSanitizer
# and runs each for FUZZ_SECONDS (default 60) on a copy of its seed corpus in fuzz/corpus/,
# FUZZ_JOBS targets at a time (default: one per core; each target uses one core).
# With FUZZ_RUNS set, a target stops at that many executions, or at FUZZ_SECONDS if sooner.
# The settings file's target checks each input through several whole parses and stores and
# makes about 2 500 executions a second: without FUZZ_RUNS it runs to a million executions
# (at most FUZZ_DEEP_SECONDS, default 600), so it is searched as deeply as the others.
# CI (scripts/test.sh) gives every target a short run instead: FUZZ_SECONDS=30 and
# FUZZ_DEEP_SECONDS=30. Any crash, hang (10 s on one input), leak, sanitizer report or broken
# invariant fails the script; the input that caused it is left in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
seconds="${FUZZ_SECONDS:-60}"
jobs="${FUZZ_JOBS:-$(nproc)}"
runs_limit=()
[ -n "${FUZZ_RUNS:-}" ] && runs_limit=(-runs="$FUZZ_RUNS")
build=build-fuzz
targets=(hex_parser srec_parser elf_reader block_reply converter_lines reg_text telnet_decoder)

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DM256_FUZZ=ON -DM256_WITH_CONSOLE=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

# The sanitizers stop at the first report, so libFuzzer sees it as a crash.
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
unset LSAN_OPTIONS

rm -rf "$build/corpus" "$build/artifacts" "$build/logs"
mkdir -p "$build/artifacts" "$build/logs"

# One target's run; its line of the table goes to logs/TARGET.row, its failure to
# logs/TARGET.failed.
fuzz_one() {
  local t=$1 log="$build/logs/$1.log" status=0 start=$SECONDS took runs rate result
  # A run adds what it finds to its corpus; the repository's seeds stay as they are.
  mkdir -p "$build/corpus/$t"
  cp fuzz/corpus/"$t"/* "$build/corpus/$t/"
  local limits=(-max_total_time="$seconds" "${runs_limit[@]}")
  if [ "$t" = reg_text ] && [ -z "${FUZZ_RUNS:-}" ]; then
    limits=(-max_total_time="${FUZZ_DEEP_SECONDS:-600}" -runs=1000000)
  fi
  "$build/bin/fuzz_$t" "${limits[@]}" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$t-" "$build/corpus/$t" >"$log" 2>&1 || status=$?
  took=$((SECONDS - start))
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
  rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")"
  result=ok
  if [ "$status" -ne 0 ] || grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:' "$log"; then
    result="FAILED (exit $status)"
    : >"$build/logs/$t.failed"
  fi
  printf '%-16s %8s %10s %8s %s\n' "$t" "$took" "${runs:-?}" "${rate:-?}" "$result" >"$build/logs/$t.row"
}

# The slowest target first, so the last to start is not the one that ends long after the rest.
order=(reg_text)
for t in "${targets[@]}"; do [ "$t" = reg_text ] || order+=("$t"); done
for t in "${order[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  fuzz_one "$t" &
done
wait

printf '%-16s %8s %10s %8s %s\n' target seconds runs exec/s result
failed=()
for t in "${targets[@]}"; do
  if [ -f "$build/logs/$t.row" ]; then cat "$build/logs/$t.row"; else
    printf '%-16s %8s %10s %8s %s\n' "$t" ? ? ? "FAILED (no result)"
    : >"$build/logs/$t.failed"
  fi
  [ ! -e "$build/logs/$t.failed" ] || failed+=("$t")
done

for t in "${failed[@]}"; do
  echo "---- $t: $build/logs/$t.log"
  tail -n 60 "$build/logs/$t.log"
done
[ ${#failed[@]} -eq 0 ]
