#!/usr/bin/env bash
# m256prog-cli.exe under Wine through ser2net, the reply passed on as it comes
# (`chardelay: false`), in front of a board that answers at the line's pace: each reply
# reaches the program in pieces. Every reply must still be collected whole, as on Linux (a
# collection that ends between the pieces resends about every block, then runs past its
# time limit): on an RFC 2217 port whose server holds each piece until the one before is
# acknowledged (Nagle's algorithm, ser2net's default), which Wine's sockets do not do at
# once; and on a raw port with the server's `nodelay`, as the README sets it up.
source "$M256_SOURCE/tests/windows/lib.sh"

WORK=$(mktemp -d)
CLI="$M256_WIN_BIN/m256prog-cli.exe"
BOARD_PID=""
SER2NET_PID=""
cleanup() {
  [ -n "$SER2NET_PID" ] && kill "$SER2NET_PID" 2>/dev/null
  [ -n "$BOARD_PID" ] && kill "$BOARD_PID" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

head -c 253952 /dev/urandom >"$WORK/image.bin"
settings="$WORK/settings.reg"
printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Pelvorinth\\ComPort1]\r\n"BaudRate"="115200"\r\n' >"$settings"
winpath() { printf 'Z:%s' "${1//\//\\}"; }
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
listening() {  # PORT: 127.0.0.1:PORT listens (a probe connection would open the line)
  grep -q "$(printf '0100007F:%04X [0-9A-F:]* 0A' "$1")" /proc/net/tcp
}

# KIND (rfc2217|socket) ACCEPTER: one whole run through ser2net; its JSON in $WORK/out.
paced_run() {
  local kind=$1 accepter=$2 port pty="" i
  port=$(free_port)
  "$M256_HOST_BIN/devsim" --line-rate --baud 115200 --flash-out "$WORK/$kind.bin" >"$WORK/$kind.log" 2>&1 &
  BOARD_PID=$!
  for i in $(seq 1 100); do
    pty=$(sed -n 's/^devsim: port \(\/dev\/[^ ]*\).*/\1/p' "$WORK/$kind.log" | head -n 1)
    [ -n "$pty" ] && break
    sleep 0.05
  done
  printf 'connection: &board\n  accepter: %s,127.0.0.1,%s\n  connector: serialdev,%s,115200n81,local\n  options:\n    chardelay: false\n' \
    "$accepter" "$port" "$pty" >"$WORK/ser2net.yaml"
  ser2net -n -c "$WORK/ser2net.yaml" >"$WORK/ser2net.log" 2>&1 &
  SER2NET_PID=$!
  for i in $(seq 1 100); do
    listening "$port" && break
    sleep 0.05
  done
  # The limit ends a run that resends about every block long before its 992 blocks.
  run_cli --settings "$(winpath "$settings")" -p "$kind://127.0.0.1:$port" --timeout 90 --json \
    "$(winpath "$WORK/image.bin")"
  kill "$SER2NET_PID" "$BOARD_PID" 2>/dev/null
  wait "$SER2NET_PID" "$BOARD_PID" 2>/dev/null
  SER2NET_PID="" BOARD_PID=""
}

# A busy machine may cost a resend or two; replies cut between their pieces cost hundreds.
few_resends() {
  local resends
  resends=$(sed -n 's/.*"resends": \([0-9]*\).*/\1/p' "$WORK/out" | head -n 1)
  [ -n "$resends" ] && [ "$resends" -le 10 ] && return 0
  echo "  resends: ${resends:-none in the JSON}"
  return 1
}
# All but the image's last two bytes, where the run plants its checksum.
flash_holds() { cmp -s -n 253950 "$WORK/image.bin" "$1"; }

for run in "rfc2217 telnet(rfc2217),tcp" "socket tcp(nodelay)"; do
  read -r kind accepter <<<"$run"
  paced_run "$kind" "$accepter"
  # For the one who reads the CI output: the run's time and resends.
  sed -n 's/.*"seconds": \([0-9.]*\).*"resends": \([0-9]*\).*/  '"$kind"': \1 s, \2 resends/p' "$WORK/out"
  check "$kind, paced board: success" grep -q '"result": "success"' "$WORK/out"
  check "$kind, paced board: the replies were collected whole" few_resends
  check "$kind, paced board: the flash holds the image" flash_holds "$WORK/$kind.bin"
done

finish
