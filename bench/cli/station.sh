#!/usr/bin/env bash
# The production station's cost per board, against devsim --plug slots on pseudo-terminals:
#  1. the loop's overhead per board: from a slot's link appearing to the device receiving the
#     first whole packet (devsim's "first packet N ms after the link"), median and maximum;
#  2. the wall time of 8 slots x 3 boards against 1 slot x 3 boards, side by side.
#
#   bash bench/cli/station.sh [BUILD_DIR] [OVERHEAD_SLOTS] [BOARDS_PER_SLOT]
#
# Part 1 runs OVERHEAD_SLOTS slots (default 4) of BOARDS_PER_SLOT boards (default 5) at once,
# 20 boards in all; each board is a whole run (about 24 s: 12 s of blocks, the device's 12 s
# pause). Part 2 runs about 75 s twice.
set -euo pipefail
build=${1:-build}
slots=${2:-4}
each=${3:-5}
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

station() {  # SLOTS BOARDS -> wall seconds; devsim lines in $work/slotK.txt
  local n=$1 boards=$2 ports=() t0 t1
  sims=()
  rm -f "$work"/slot*.txt "$work/serial" "$work/units.jsonl"
  for k in $(seq 1 "$n"); do
    "$bin/devsim" --plug "$work/slot$k" --boards "$boards" --gap 300 --reply-delay 0 \
      --serial-at 0x3D000 > "$work/slot$k.txt" 2>&1 &
    sims+=($!)
    ports+=(-p "$work/slot$k")
  done
  t0=$(date +%s.%N)
  "$bin/m256prog-cli" --settings /dev/null -b 115200 -q --loop --count $((n * boards)) \
    --serial-at 0x3D000 --serial-file "$work/serial" --serial-start 1 --record "$work/units.jsonl" \
    "${ports[@]}" "$work/image.bin" > "$work/log.txt" 2>&1 || { cat "$work/log.txt" >&2; exit 1; }
  t1=$(date +%s.%N)
  wait "${sims[@]}" 2>/dev/null || true
  sims=()
  [ "$(jq -s 'map(select(.result == "success")) | length' "$work/units.jsonl")" = $((n * boards)) ] \
    || { echo "not every board succeeded" >&2; cat "$work/units.jsonl" >&2; exit 1; }
  python3 -c "print(f'{$t1 - $t0:.3f}')"
}

echo "== overhead per board: $slots slots x $each boards"
station "$slots" "$each" > /dev/null
cat "$work"/slot*.txt | sed -n 's/.*first packet \([0-9.]*\) ms after the link/\1/p' | python3 -c '
import statistics, sys
ms = [float(x) for x in sys.stdin]
print(f"boards {len(ms)}  median {statistics.median(ms):.1f} ms  max {max(ms):.1f} ms")'

echo "== 8 slots x 3 boards against 1 slot x 3 boards"
one=$(station 1 3)
eight=$(station 8 3)
python3 -c "print(f'1 slot: {$one:.1f} s   8 slots: {$eight:.1f} s   ratio {$eight / $one:.3f}')"
