#!/usr/bin/env bash
# Wall time of m256prog-cli programming boards behind ser2net on 127.0.0.1, beside the same
# run on the local pseudo-terminal, each board a device simulator pacing a 115200 baud line:
#
#   bash bench/cli/net_boards.sh [BUILD_DIR] [ROUNDS]
#
# Each round runs, one after the other: 1 board on its local pty, 1 board through
# rfc2217://127.0.0.1, 1 board through socket://127.0.0.1, and 8 boards through one ser2net
# (RFC 2217) in one command (about 50 s a run). Prints every run and the medians, with the
# ratios of the network runs to the local one and of 8 boards to 1 board through ser2net.
# Each connection gets the options in SER2NET_OPTIONS (YAML lines, "; " between them;
# default "chardelay: false", as README advises; "" for ser2net's defaults).
set -euo pipefail
ser2net_options=${SER2NET_OPTIONS-chardelay: false}
build=${1:-build}
rounds=${2:-3}
bin=$build/bin
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
ser2net_bin=$(command -v ser2net || echo /usr/sbin/ser2net)

python3 - "$work/image.bin" <<'PY'
import sys
with open(sys.argv[1], "wb") as f:
    f.write(bytes(((i * 2654435761) >> 13) & 0xFF for i in range(253952)))
PY

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

listening() {  # PORT -> true once something listens on 127.0.0.1:PORT
  local hex
  hex=$(printf '0100007F:%04X' "$1")
  awk -v a="$hex" '$2 == a && $4 == "0A" { found = 1 } END { exit !found }' /proc/net/tcp
}

run() {  # KIND N -> prints the wall seconds of one command; KIND is local, rfc2217 or socket
  local kind=$1 n=$2 ports=() devices=() i
  pids=()
  for i in $(seq 1 "$n"); do
    "$bin/devsim" --line-rate --baud 115200 --reply-delay 0 > "$work/sim$i.txt" &
    pids+=($!)
  done
  for i in $(seq 1 "$n"); do
    until grep -q 'port' "$work/sim$i.txt" 2>/dev/null; do sleep 0.05; done
    devices+=("$(awk '/port/{print $3; exit}' "$work/sim$i.txt")")
  done
  if [ "$kind" = local ]; then
    for d in "${devices[@]}"; do ports+=(-p "$d"); done
  else
    : > "$work/ser2net.yaml"
    local accepter=tcp
    [ "$kind" = rfc2217 ] && accepter='telnet(rfc2217),tcp'
    local tcp=()
    for i in $(seq 1 "$n"); do
      tcp+=("$(free_port)")
      printf 'connection: &b%s\n  accepter: %s,127.0.0.1,%s\n  connector: serialdev,%s,115200n81,local\n' \
        "$i" "$accepter" "${tcp[-1]}" "${devices[$((i - 1))]}" >> "$work/ser2net.yaml"
      if [ -n "$ser2net_options" ]; then
        echo "  options:" >> "$work/ser2net.yaml"
        tr ';' '\n' <<< "$ser2net_options" | sed -e 's/^ *//' -e 's/^/    /' >> "$work/ser2net.yaml"
      fi
      echo >> "$work/ser2net.yaml"
      ports+=(-p "$kind://127.0.0.1:${tcp[-1]}")
    done
    "$ser2net_bin" -n -c "$work/ser2net.yaml" > "$work/ser2net.log" 2>&1 &
    pids+=($!)
    for p in "${tcp[@]}"; do until listening "$p"; do sleep 0.05; done; done
  fi
  local t0 t1
  t0=$(date +%s.%N)
  "$bin/m256prog-cli" --settings /dev/null -b 115200 --json -q "${ports[@]}" "$work/image.bin" \
    > "$work/report.json" 2> "$work/log.txt" || { cat "$work/log.txt" >&2; exit 1; }
  t1=$(date +%s.%N)
  for pid in "${pids[@]}"; do kill "$pid"; done
  wait 2>/dev/null || true
  pids=()
  python3 - "$work/report.json" "$t0" "$t1" <<'PY'
import json, sys
report = json.load(open(sys.argv[1]))
assert all(b["result"] == "success" for b in report["boards"]), report
resends = sum(b["resends"] for b in report["boards"])
print(f"{float(sys.argv[3]) - float(sys.argv[2]):.3f} {resends}")
PY
}

declare -A walls
for r in $(seq 1 "$rounds"); do
  for case in "local 1" "rfc2217 1" "socket 1" "rfc2217 8"; do
    line=$(run $case)
    echo "round $r, ${case% *} x ${case#* }: wall ${line% *} s, resends ${line#* }"
    walls[$case]+="${line% *} "
  done
done

python3 - "${walls[local 1]}" "${walls[rfc2217 1]}" "${walls[socket 1]}" "${walls[rfc2217 8]}" <<'PY'
import statistics, sys
local, rfc, raw, eight = (list(map(float, a.split())) for a in sys.argv[1:5])
m = {k: statistics.median(v) for k, v in (("local", local), ("rfc", rfc), ("raw", raw), ("eight", eight))}
print(f"1 board, local pty:          median {m['local']:.2f} s")
print(f"1 board, rfc2217://127.0.0.1: median {m['rfc']:.2f} s, {m['rfc'] / m['local']:.4f} x local")
print(f"1 board, socket://127.0.0.1:  median {m['raw']:.2f} s, {m['raw'] / m['local']:.4f} x local")
print(f"8 boards, one ser2net:        median {m['eight']:.2f} s, {m['eight'] / m['rfc']:.4f} x 1 board through it")
PY
