#!/usr/bin/env bash
# Wall time of m256prog-cli programming 1, 2 and 4 boards at once, each a device simulator
# pacing a 115200 baud line, and the processor time of each board's process as a share of
# its wall time (from the command's --json report).
#
#   bash bench/cli/boards.sh [BUILD_DIR] [ROUNDS] [BOARD_COUNTS]
#
# Each round runs 1, 2 and 4 boards once (about 50 s a run), or the counts given ("1").
# Prints every run and medians.
set -euo pipefail
build=${1:-build}
rounds=${2:-3}
counts=${3:-"1 2 4"}
bin=$build/bin
work=$(mktemp -d)
sims=()
cleanup() {
  for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

python3 - "$work/image.bin" <<'PY'
import sys
with open(sys.argv[1], "wb") as f:
    f.write(bytes(((i * 2654435761) >> 13) & 0xFF for i in range(253952)))
PY

run_boards() {  # N -> prints "wall_seconds cpu_share..." for one run
  local n=$1 ports=() pid
  sims=()
  for i in $(seq 1 "$n"); do
    "$bin/devsim" --line-rate --baud 115200 --reply-delay 0 > "$work/sim$i.txt" &
    sims+=($!)
  done
  for i in $(seq 1 "$n"); do
    until grep -q 'port' "$work/sim$i.txt" 2>/dev/null; do sleep 0.05; done
    ports+=(-p "$(awk '/port/{print $3; exit}' "$work/sim$i.txt")")
  done
  local t0 t1
  t0=$(date +%s.%N)
  "$bin/m256prog-cli" --settings /dev/null -b 115200 --json -q "${ports[@]}" "$work/image.bin" \
    > "$work/report.json" 2> "$work/log.txt" || { cat "$work/log.txt" >&2; exit 1; }
  t1=$(date +%s.%N)
  for pid in "${sims[@]}"; do kill "$pid"; done
  wait 2>/dev/null || true
  sims=()
  python3 - "$work/report.json" "$t0" "$t1" <<'PY'
import json, sys
report = json.load(open(sys.argv[1]))
wall = float(sys.argv[3]) - float(sys.argv[2])
shares = [b["cpu_seconds"] / b["seconds"] for b in report["boards"]]
assert all(b["result"] == "success" for b in report["boards"]), report
print(f"{wall:.3f} " + " ".join(f"{s:.4f}" for s in shares))
PY
}

declare -A walls shares
for r in $(seq 1 "$rounds"); do
  for n in $counts; do
    line=$(run_boards "$n")
    echo "round $r, $n board(s): wall ${line%% *} s, cpu shares ${line#* }"
    walls[$n]+="${line%% *} "
    shares[$n]+="${line#* } "
  done
done

python3 - "${walls[1]:-}" "${walls[2]:-}" "${walls[4]:-}" "${shares[1]:-}" "${shares[2]:-}" "${shares[4]:-}" <<'PY'
import statistics, sys
w = [list(map(float, a.split())) for a in sys.argv[1:4]]
s = [list(map(float, a.split())) for a in sys.argv[4:7]]
one = statistics.median(w[0]) if w[0] else None
# The line's limit: 992 packets of 263 bytes out and replies of 8 back at 10 bits a byte, a
# 10 ms quiet gap after each reply, and the 12 s pause.
limit = (992 * (263 + 8) * 10 / 115200 + 992 * 0.010 + 12)
for n, walls, share in zip((1, 2, 4), w, s):
    if not walls:
        continue
    m = statistics.median(walls)
    print(f"{n} board(s): median wall {m:.2f} s, ratio to one board {m / one if one else float('nan'):.4f}, "
          f"to the line's limit {m / limit:.4f}, "
          f"median cpu share {statistics.median(share) * 100:.2f} % (max {max(share) * 100:.2f} %)")
PY
