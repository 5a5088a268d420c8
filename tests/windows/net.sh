#!/usr/bin/env bash
# m256prog-cli.exe under Wine on network ports: ser2net on 127.0.0.1 (free ports) in front of
# simulated boards, RFC 2217 and raw TCP. Two server boards and a local COM port in one
# command; a server stopped mid-run; a refused connection and a raw port named as RFC 2217,
# each with the advice the Linux build gives.
source "$M256_SOURCE/tests/windows/lib.sh"

WORK=$(mktemp -d)
CLI="$M256_WIN_BIN/m256prog-cli.exe"
LINUX_CLI="$M256_HOST_BIN/m256prog-cli"
BOARD_PIDS=()
SER2NET_PID=""
stop_ser2net() {
  [ -n "$SER2NET_PID" ] || return 0
  kill "$SER2NET_PID" 2>/dev/null
  wait "$SER2NET_PID" 2>/dev/null
  SER2NET_PID=""
}
stop_boards() {
  local pid
  for pid in "${BOARD_PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${BOARD_PIDS[@]}"; do wait "$pid" 2>/dev/null; done
  BOARD_PIDS=()
}
cleanup() {
  stop_ser2net
  devsim_stop >/dev/null 2>&1
  stop_boards
  com_unmap 5 >/dev/null 2>&1
  rm -rf "$WORK"
}
trap cleanup EXIT

head -c 200000 /dev/urandom >"$WORK/image.bin"
settings="$WORK/settings.reg"
printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Pelvorinth\\ComPort1]\r\n"BaudRate"="115200"\r\n' >"$settings"
winpath() { printf 'Z:%s' "${1//\//\\}"; }
flash_holds() { cmp -s -n "$(stat -c %s "$1")" "$1" "$2"; }

# A port on 127.0.0.1 that nothing listens on now.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
# Whether 127.0.0.1:PORT is in STATE (0A listening, 01 connected), from the kernel's table: a
# probe connection would make ser2net open the line.
tcp_state() {
  grep -q "$(printf '0100007F:%04X [0-9A-F:]* %s' "$1" "$2")" /proc/net/tcp
}
wait_tcp_state() {  # PORT STATE SECONDS
  local i
  for i in $(seq 1 $(($3 * 20))); do
    tcp_state "$1" "$2" && return 0
    sleep 0.05
  done
  return 1
}

# NAME: a simulated board on a pty of its own, its flash into $WORK/NAME.bin; its pty's path
# in BOARD_PTY.
board_start() {
  local log="$WORK/$1.log" i
  "$M256_HOST_BIN/devsim" --flash-out "$WORK/$1.bin" >"$log" 2>&1 &
  BOARD_PIDS+=($!)
  BOARD_PTY=""
  for i in $(seq 1 100); do
    BOARD_PTY=$(sed -n 's/^devsim: port \(\/dev\/[^ ]*\).*/\1/p' "$log" | head -n 1)
    [ -n "$BOARD_PTY" ] && return 0
    sleep 0.05
  done
  echo "  devsim did not start:" && cat "$log"
  return 1
}

# ser2net in front of "rfc2217|socket PTY" pairs, each accepter on a free port; the ports'
# names in URLS.
ser2net_start() {
  local config="$WORK/ser2net.yaml" i=0 port
  URLS=()
  : >"$config"
  while [ $# -gt 0 ]; do
    port=$(free_port)
    local accepter="tcp,127.0.0.1,$port"
    [ "$1" = rfc2217 ] && accepter="telnet(rfc2217),tcp,127.0.0.1,$port"
    printf 'connection: &board%d\n  accepter: %s\n  connector: serialdev,%s,115200n81,local\n\n' \
      "$i" "$accepter" "$2" >>"$config"
    URLS+=("$1://127.0.0.1:$port")
    i=$((i + 1))
    shift 2
  done
  ser2net -n -c "$config" >"$WORK/ser2net.log" 2>&1 &
  SER2NET_PID=$!
  local url
  for url in "${URLS[@]}"; do
    wait_tcp_state "${url##*:}" 0A 5 || { echo "  ser2net did not listen:"; cat "$WORK/ser2net.log"; return 1; }
  done
}

has() { grep -q -- "$1" "$WORK/out" "$WORK/err" && return 0; echo "  no \"$1\" in the output"; return 1; }

# --- an RFC 2217 board, a raw TCP board and a local COM port in one command.
board_start telnet && telnet_pty=$BOARD_PTY
board_start raw && raw_pty=$BOARD_PTY
devsim_start "$WORK/board5" --flash-out "$WORK/local.bin"
com_map 5 "$WORK/board5"
ser2net_start rfc2217 "$telnet_pty" socket "$raw_pty"
run_cli --settings "$(winpath "$settings")" -p "${URLS[0]}" -p "${URLS[1]}" -p COM5 --json "$(winpath "$WORK/image.bin")"
devsim_stop
stop_ser2net
stop_boards
check "three boards: exit 0" test "$RUN_STATUS" -eq 0
check "three boards: three successes in the JSON" test "$(grep -o '"result": "success"' "$WORK/out" | wc -l)" -eq 3
check "three boards: the RFC 2217 board's flash holds the image" flash_holds "$WORK/image.bin" "$WORK/telnet.bin"
check "three boards: the raw TCP board's flash holds the image" flash_holds "$WORK/image.bin" "$WORK/raw.bin"
check "three boards: the local board's flash holds the image" flash_holds "$WORK/image.bin" "$WORK/local.bin"

# --- the server stopped mid-run: the run ends at once as a hang-up, with the advice.
board_start stopped
ser2net_start rfc2217 "$BOARD_PTY"
url=${URLS[0]}
wine_run "$CLI" --settings "$(winpath "$settings")" -p "$url" "$(winpath "$WORK/image.bin")" \
  >"$WORK/out" 2>"$WORK/err" &
cli_pid=$!
stopped_mid_run() {
  wait_tcp_state "${url##*:}" 01 60 || { echo "  no connection to ser2net"; return 1; }
  sleep 2
  stop_ser2net
  local stopped=$SECONDS status
  wait "$cli_pid"
  status=$?
  [ "$status" -eq 3 ] || { echo "  ended with $status:"; tail -n 8 "$WORK/err" | sed 's/^/    /'; return 1; }
  [ $((SECONDS - stopped)) -le 10 ] || { echo "  ended $((SECONDS - stopped)) s after the stop"; return 1; }
}
check "server stopped mid-run: exit 3, soon" stopped_mid_run
check "server stopped mid-run: the line's error" grep -qE 'function failed \(win error code: (108|32)\)' "$WORK/err"
check "server stopped mid-run: the advice" has "The connection to ${url#rfc2217://} dropped"
check "server stopped mid-run: no success" bash -c "! grep -q 'Программирование успешно завершено.' '$WORK/err'"
stop_boards

# --- opening fails: the same advice line as the Linux build's, the error code aside.
# NAME URL EXPECTED-ADVICE: the Windows run ends with 3 and the advice, as the Linux one does.
advice_as_on_linux() {
  local url=$1 advice=$2
  EXPECT_STATUS=3 run_cli --settings "$(winpath "$settings")" -p "$url" "$(winpath "$WORK/image.bin")"
  [ "$RUN_STATUS" -eq 3 ] || return 1
  has "$advice" || return 1
  if [ -x "$LINUX_CLI" ]; then
    "$LINUX_CLI" --settings /dev/null -b 115200 -p "$url" "$WORK/image.bin" >"$WORK/linux-out" 2>"$WORK/linux-err"
    local linux=$?
    [ "$linux" -eq 3 ] || { echo "  the Linux build ended with $linux"; return 1; }
    diff <(grep -F "$advice" "$WORK/err" | tr -d '\r') <(grep -F "$advice" "$WORK/linux-err") ||
      { echo "  the advice differs from the Linux build's"; return 1; }
  fi
}
refused=$(free_port)
check "a refused connection: exit 3 and the advice" \
  advice_as_on_linux "rfc2217://127.0.0.1:$refused" "127.0.0.1:$refused refused the connection"
check "a refused connection: the open's error" grep -qF "Unable to open com port (win error code: 107)" "$WORK/err"
board_start raw
ser2net_start socket "$BOARD_PTY"
check "a raw port named as RFC 2217: exit 3 and the advice" \
  advice_as_on_linux "rfc2217://${URLS[0]#socket://}" "did not take up RFC 2217 line control"
stop_ser2net
stop_boards

finish
