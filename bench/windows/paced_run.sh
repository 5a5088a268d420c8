#!/usr/bin/env bash
# A whole paced run at 115200 baud on the Win32 port under Wine beside the same run on the
# Linux port, alternating, each against a device simulator that paces the line
# (devsim --line-rate --baud 115200 --reply-delay 0): all 992 blocks of a 253952-byte image
# and the real 12 s pause, through the command line's waiting reply collection
# (tests/windows/com_run). For each run: the run's wall time (from the programming run's start
# to its verdict) and the process's (start-up and the port's opening included), processor time (the program's user +
# system time; under Wine also what the wineserver and Wine's device process spent meanwhile)
# as a share of the wall time, and the median turnaround from a reply's last byte (the
# collection's last sight of the count growing) to the next packet, and the packets the device
# received (992 unless a block was sent again). Then the same run through the programs
# themselves, `wine m256prog-cli.exe -p COM5` beside the Linux `m256prog-cli`: the command's
# wall time, and its processor time (the parent's, the board worker's own as its JSON reports
# it, and under Wine the wineserver's and the device process's) as a share of it.
#
#   bash bench/windows/paced_run.sh [ROUNDS]
#   PACED_ONLY_CLI=1 bash bench/windows/paced_run.sh [ROUNDS]   the programs' runs alone
#
# Needs WINEPREFIX, M256_WIN_BIN (build-win/bin), M256_HOST_BIN (build-win-host/bin, with
# devsim and com_run) and M256_SOURCE, as scripts/windows.sh sets them; about 100 s a round.
source "$M256_SOURCE/tests/windows/lib.sh"
set -e
rounds=${1:-3}
work=$(mktemp -d)
link="$work/com-link"
cleanup() {
  devsim_stop >/dev/null 2>&1 || true
  com_unmap 5 >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
python3 - "$work/image.bin" <<'PY'
import sys
with open(sys.argv[1], "wb") as f:
    f.write(bytes(((i * 2654435761) >> 13) & 0xFF for i in range(253952)))
PY
com_map 5 "$link"
ticks=$(getconf CLK_TCK)

# Processor seconds of this prefix's Wine processes (the wineserver, winedevice.exe) now.
wine_cpu() {
  local total=0 pid stat
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" || continue
    stat=$(sed 's/^.*) //' "/proc/$pid/stat" 2>/dev/null) || continue
    total=$((total + $(echo "$stat" | awk '{print $12 + $13}')))
  done
  echo "$total"
}

one_run() {  # linux|wine -> "process_wall_s run_wall_s cpu_share turnaround_ms packets"
  local kind=$1 before=0 after=0 status
  devsim_start "$link" --line-rate --baud 115200 --reply-delay 0
  if [ "$kind" = wine ]; then
    before=$(wine_cpu)
    /usr/bin/time -f "%e %U %S" -o "$work/time.txt" \
      wine "$M256_WIN_BIN/com_run.exe" COM5 "$(winepath -w "$work/image.bin" 2>/dev/null)" --times \
      </dev/null 2>&1 | tr -d '\r' >"$work/out.txt"
    status=${PIPESTATUS[0]}
    after=$(wine_cpu)
  else
    /usr/bin/time -f "%e %U %S" -o "$work/time.txt" \
      "$M256_HOST_BIN/com_run" "$link" "$work/image.bin" --times </dev/null >"$work/out.txt" 2>&1
    status=$?
  fi
  devsim_stop
  if [ "$status" -ne 0 ]; then
    echo "the $kind run failed:" >&2
    cat "$work/out.txt" >&2
    exit 1
  fi
  # The device's count of packets: above 992 when a block was sent again.
  local packets
  packets=$(sed -n 's/^packets received: //p' "$link.log")
  awk -v extra="$(( after - before ))" -v ticks="$ticks" -v packets="$packets" '
    FNR == NR { wall = $1; cpu = $2 + $3 + extra / ticks; next }
    /^times:/ { run = $3 / 1000; turnaround = $7 }
    END { printf "%.3f %.3f %.4f %s %s\n", wall, run, cpu / wall, turnaround, packets }' "$work/time.txt" "$work/out.txt"
}

cli_run() {  # wine|linux -> "wall_s cpu_share packets"
  local kind=$1 before=0 after=0 status
  devsim_start "$link" --line-rate --baud 115200 --reply-delay 0
  if [ "$kind" = wine ]; then
    before=$(wine_cpu)
    /usr/bin/time -f "%e %U %S" -o "$work/time.txt" \
      wine "$M256_WIN_BIN/m256prog-cli.exe" -p COM5 -b 115200 --json \
      "$(winepath -w "$work/image.bin" 2>/dev/null)" </dev/null >"$work/out.json" 2>"$work/err.txt"
    status=$?
    after=$(wine_cpu)
  else
    /usr/bin/time -f "%e %U %S" -o "$work/time.txt" \
      "$M256_HOST_BIN/m256prog-cli" -p "$link" -b 115200 --settings /dev/null --json "$work/image.bin" \
      </dev/null >"$work/out.json" 2>"$work/err.txt"
    status=$?
  fi
  devsim_stop
  if [ "$status" -ne 0 ]; then
    echo "the $kind command failed ($status):" >&2
    cat "$work/err.txt" >&2
    exit 1
  fi
  local packets
  packets=$(sed -n 's/^packets received: //p' "$link.log")
  python3 - "$work/time.txt" "$work/out.json" "$(( after - before ))" "$ticks" "$packets" <<'PY'
import json, sys
wall, user, system = (float(x) for x in open(sys.argv[1]).read().split()[-3:])
board = json.load(open(sys.argv[2], encoding="utf-8"))["boards"][0]
cpu = user + system + board["cpu_seconds"] + int(sys.argv[3]) / int(sys.argv[4])
print(f"{wall:.3f} {cpu / wall:.4f} {sys.argv[5]}")
PY
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
limit=45.256
if [ "${PACED_ONLY_CLI:-0}" != 1 ]; then
declare -A results
for r in $(seq 1 "$rounds"); do
  for kind in wine linux; do
    line=$(one_run "$kind")
    results[$kind]+="$line"$'\n'
    read -r process run cpu turn packets <<<"$line"
    echo "round $r, $kind: process $process s, run $run s, cpu share $cpu, turnaround $turn ms, $packets packets"
  done
done
for kind in wine linux; do
  data=${results[$kind]}
  process=$(echo -n "$data" | cut -d' ' -f1 | median)
  run=$(echo -n "$data" | cut -d' ' -f2 | median)
  cpu=$(echo -n "$data" | cut -d' ' -f3 | median)
  turn=$(echo -n "$data" | cut -d' ' -f4 | median)
  ratio() { awk -v w="$1" -v l="$limit" 'BEGIN { printf "%.3f", w / l }'; }
  echo "$kind median: run $run s ($(ratio "$run") x the line limit of $limit s), process $process s ($(ratio "$process") x)," \
    "cpu share $(awk -v c="$cpu" 'BEGIN { printf "%.2f", c * 100 }') % of the process's wall time, turnaround $turn ms"
done

fi

declare -A commands
for r in $(seq 1 "$rounds"); do
  for kind in wine linux; do
    line=$(cli_run "$kind")
    commands[$kind]+="$line"$'\n'
    read -r wall cpu packets <<<"$line"
    echo "round $r, m256prog-cli ($kind): $wall s, cpu share $cpu, $packets packets"
  done
done
for kind in wine linux; do
  data=${commands[$kind]}
  wall=$(echo -n "$data" | cut -d' ' -f1 | median)
  cpu=$(echo -n "$data" | cut -d' ' -f2 | median)
  echo "m256prog-cli ($kind) median: $wall s ($(awk -v w="$wall" -v l="$limit" 'BEGIN { printf "%.3f", w / l }') x the line limit of $limit s)," \
    "cpu share $(awk -v c="$cpu" 'BEGIN { printf "%.2f", c * 100 }') % of its wall time"
done
