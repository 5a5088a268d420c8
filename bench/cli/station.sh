#!/usr/bin/env bash
# The production station's cost per board, against devsim --plug slots on pseudo-terminals:
#  1. the loop's overhead per board: from a slot's link appearing to the device receiving the
#     first whole packet (devsim's "first packet N ms after the link"), median and maximum;
#  2. the wall time of 8 slots x 3 boards against 1 slot x 3 boards, side by side;
#  3. a fixture whose adapter stays: from the modem line turning on (or the scan's Enter) to
#     the first whole packet, on a local slot (--present dsr through the tty's test seam), on
#     an RFC 2217 slot (--present cd, devsim's NOTIFY-MODEMSTATE) and by scan (--next scan,
#     devsim typing the label the moment the board is there), BOARDS_PER_SLOT boards each,
#     the three stations at once; the first board of each is left out (it waits for the
#     station's own start);
#  4. the wait from the release of the serial file's lock, held by another station while a
#     board waits for its number, to the device receiving that board's first packet, median
#     and maximum over LOCK_ROUNDS boards (default 5).
#
#   bash bench/cli/station.sh [BUILD_DIR] [OVERHEAD_SLOTS] [BOARDS_PER_SLOT] [PARTS] [LOCK_ROUNDS]
#
# PARTS: which parts to run, such as 3 or 1234 (default 1234).
#
# The first figure runs OVERHEAD_SLOTS slots (default 4) of BOARDS_PER_SLOT boards (default 5) at once,
# 20 boards in all; each board is a whole run (about 24 s: 12 s of blocks, the device's 12 s
# pause). The second runs about 75 s twice; the third a whole board per round.
set -euo pipefail
build=${1:-build}
slots=${2:-4}
each=${3:-5}
parts=${4:-1234}
rounds=${5:-5}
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

figures() {  # PATTERN: median and maximum of devsim's first-packet times, board 1 left out
  sed -n "s/.*board \([0-9]*\):.*first packet \([0-9.]*\) ms after the $1/\1 \2/p" | python3 -c '
import statistics, sys
ms = [float(b) for a, b in (line.split() for line in sys.stdin) if a != "1"]
print(f"boards {len(ms)}  median {statistics.median(ms):.1f} ms  max {max(ms):.1f} ms")'
}

if [[ $parts == *1* ]]; then
  echo "== overhead per board: $slots slots x $each boards"
  station "$slots" "$each" > /dev/null
  cat "$work"/slot*.txt | sed -n 's/.*first packet \([0-9.]*\) ms after the link/\1/p' | python3 -c '
import statistics, sys
ms = [float(x) for x in sys.stdin]
print(f"boards {len(ms)}  median {statistics.median(ms):.1f} ms  max {max(ms):.1f} ms")'
fi

if [[ $parts == *2* ]]; then
  echo "== 8 slots x 3 boards against 1 slot x 3 boards"
  one=$(station 1 3)
  eight=$(station 8 3)
  python3 -c "print(f'1 slot: {$one:.1f} s   8 slots: {$eight:.1f} s   ratio {$eight / $one:.3f}')"
fi

if [[ $parts == *3* ]]; then
  echo "== a fixture whose adapter stays: line on (or scan) to first packet, $each boards each"
  common=(--settings /dev/null -b 115200 -q --loop --count "$each")
  sims=()
  "$bin/devsim" --plug "$work/fixture" --present-line dsr --boards "$each" --reply-delay 0 > "$work/local.txt" 2>&1 &
  sims+=($!)
  "$bin/devsim" --rfc2217 127.0.0.1:0 --present-line cd --boards "$each" --reply-delay 0 > "$work/net.txt" 2>&1 &
  sims+=($!)
  mkfifo "$work/keyboard"
  "$bin/devsim" --plug "$work/scanned" --present-line dsr --scan-to "$work/keyboard" --boards "$each" \
    --reply-delay 0 > "$work/scan.txt" 2>&1 &
  sims+=($!)
  for _ in $(seq 100); do
    grep -q '^devsim: port rfc2217' "$work/net.txt" && [ -e "$work/fixture" ] && [ -e "$work/scanned" ] && break
    sleep 0.05
  done
  url=$(sed -n 's/^devsim: port //p' "$work/net.txt" | head -1)
  M256_TEST_MODEM_LINES=1 "$bin/m256prog-cli" "${common[@]}" -p "$work/fixture" --present dsr "$work/image.bin" \
    > "$work/local.log" 2>&1 &
  local_station=$!
  "$bin/m256prog-cli" "${common[@]}" -p "$url" --present cd "$work/image.bin" > "$work/net.log" 2>&1 &
  net_station=$!
  "$bin/m256prog-cli" "${common[@]}" -p "$work/scanned" --next scan "$work/image.bin" \
    < "$work/keyboard" > "$work/scan.log" 2>&1 &
  scan_station=$!
  for pid in $local_station $net_station $scan_station; do
    wait "$pid" || { cat "$work"/local.log "$work"/net.log "$work"/scan.log >&2; exit 1; }
  done
  wait "${sims[@]}" 2>/dev/null || true
  sims=()
  echo -n "local slot, --present dsr:   "; figures line < "$work/local.txt"
  echo -n "rfc2217 slot, --present cd:  "; figures line < "$work/net.txt"
  echo -n "local slot, --next scan:     "; figures line < "$work/scan.txt"
fi

if [[ $parts == *4* ]]; then
echo "== lock release to first packet: $rounds boards"
python3 - "$bin" "$work" "$rounds" <<'PY'
import fcntl, os, re, statistics, subprocess, sys, time
bin, work, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
link, serial = f"{work}/locked", f"{work}/serial"
waits = []
for round in range(rounds):
    with open(serial, "w") as f:
        f.write("1\n")
    holder = open(serial + ".lock", "w")
    fcntl.flock(holder, fcntl.LOCK_EX)
    sim = subprocess.Popen([f"{bin}/devsim", "--plug", link, "--boards", "1", "--reply-delay", "0",
                            "--serial-at", "0x3D000"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    with open(f"{work}/lock-log.txt", "w") as log:
        cli = subprocess.Popen([f"{bin}/m256prog-cli", "--settings", "/dev/null", "-b", "115200", "--loop", "--count", "1",
                                "--serial-at", "0x3D000", "--serial-file", serial, "-p", link, f"{work}/image.bin"],
                               stdout=log, stderr=subprocess.STDOUT)
        plugged = None
        while True:  # the board waits for the number once its link is there and a second has passed
            if plugged is None and os.path.lexists(link):
                plugged = os.lstat(link).st_mtime_ns / 1e9
            if "waiting for the lock" in open(f"{work}/lock-log.txt").read():
                break
            time.sleep(0.01)
        released = time.time()
        fcntl.flock(holder, fcntl.LOCK_UN)
        holder.close()
        if cli.wait() != 0:
            sys.exit(open(f"{work}/lock-log.txt").read())
    said = sim.communicate()[0]
    first = float(re.search(r"first packet ([0-9.]+) ms after the link", said).group(1))
    waits.append((plugged + first / 1000 - released) * 1000)
print(f"boards {len(waits)}  median {statistics.median(waits):.1f} ms  max {max(waits):.1f} ms")
PY
fi
