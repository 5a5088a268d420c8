#!/usr/bin/env bash
# m256prog-cli.exe as a production station under Wine: two processes at once on COM ports
# mapped to simulated boards, sharing one serial file and one record (LockFileEx, the file
# replaced through MoveFileEx); each board's own number and checksum as the device found
# them; a torn last record line set aside; a serial file that cannot be used refused; a
# --loop station whose COM port goes and comes back between its two boards.
source "$M256_SOURCE/tests/windows/lib.sh"

WORK=$(mktemp -d)
CLI="$M256_WIN_BIN/m256prog-cli.exe"
SIM5="" SIM6="" DRIVER=""
cleanup() {
  m256_stop_wineserver
  for pid in $SIM5 $SIM6 $DRIVER; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  com_unmap 5
  com_unmap 6
  rm -rf "$WORK"
}
trap cleanup EXIT

winpath() { printf 'Z:%s' "${1//\//\\}"; }

head -c 200000 /dev/urandom >"$WORK/image.bin"
settings="$WORK/settings.reg"
printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Pelvorinth\\ComPort1]\r\n"BaudRate"="115200"\r\n' >"$settings"
# Saved by Notepad as "Unicode": UTF-16LE with a byte order mark; written back as plain text.
printf '\xff\xfe7\x000\x000\x000\x00\r\x00\n\x00' >"$WORK/serial"
# A record that a crash left with a torn last line.
printf '{"serial": 1}\n{"serial": 2, "res' >"$WORK/units.jsonl"

# Two boards on two pseudo-terminals, each behind a link a COM port is mapped to.
start_board() {  # N -> devsim pid in SIM<N>
  local n=$1 pty="" i
  "$M256_HOST_BIN/devsim" --once --flash-out "$WORK/flash$n.bin" >"$WORK/board$n.log" 2>&1 &
  eval "SIM$n=$!"
  for i in $(seq 1 100); do
    pty=$(sed -n 's/^devsim: port \(\/dev\/[^ ]*\).*/\1/p' "$WORK/board$n.log" | head -n 1)
    [ -n "$pty" ] && break
    sleep 0.05
  done
  ln -sfn "$pty" "$WORK/board$n"
}
start_board 5
start_board 6
wine_run reg add 'HKLM\Software\Wine\Ports' /v COM6 /t REG_SZ /d "$WORK/board6" /f >/dev/null
com_map 5 "$WORK/board5"

station() {  # PORT OUT
  wine_run "$CLI" -p "$1" --settings "$(winpath "$settings")" --serial-at 0x3D000 --serial-file "$(winpath "$WORK/serial")" \
    --record "$(winpath "$WORK/units.jsonl")" --json "$(winpath "$WORK/image.bin")" >"$2" 2>"$2.err"
  echo $? >"$2.status"
}
station COM5 "$WORK/out5" &
first=$!
station COM6 "$WORK/out6" &
second=$!
wait "$first" "$second"
m256_stop_wineserver
# A board ends by itself a second after its start byte; one never programmed would serve for
# ever, so it goes after a few seconds.
for pid in $SIM5 $SIM6; do
  for i in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
done
SIM5="" SIM6=""
m256_start_wineserver

check "both stations: exit 0" test "$(cat "$WORK/out5.status") $(cat "$WORK/out6.status")" = "0 0"
check "the torn line was reported" grep -q 'its last line was torn' "$WORK/out5.err" "$WORK/out6.err"
check "the torn line was set aside whole" sh -c "cat '$WORK'/units.jsonl.torn-* | grep -qx '{\"serial\": 2, \"res'"
check "the serial file (UTF-16 at first) holds the next number as plain text" test "$(tr -d '\r' <"$WORK/serial")" = 7002
check "the record: the two whole earlier lines and one line per board" test "$(wc -l <"$WORK/units.jsonl")" = 3
check "the record's lines all parse" sh -c "jq -e . '$WORK/units.jsonl' >/dev/null"
serial_in() { od -An -tu4 -j $((0x3D000)) -N4 "$1" | tr -d ' '; }
for n in 5 6; do
  found=$(serial_in "$WORK/flash$n.bin")
  crc=$(sed -n 's/^flash check: passed (CRC \(0x[0-9A-F]*\),.*/\1/p' "$WORK/board$n.log")
  check "COM$n: the device found its number in the record" \
    jq -s -e --arg slot "COM$n" --argjson serial "${found:-0}" --arg crc "${crc:-none}" \
    'any(.[]; .slot == $slot and .serial == $serial and .crc == $crc and .result == "success")' "$WORK/units.jsonl"
done
check "two numbers, one each" test "$(jq -s 'map(select(.slot)) | map(.serial) | sort | join(",")' "$WORK/units.jsonl")" = '"7000,7001"'

# A serial file that holds no number is refused before any port is touched.
echo seven >"$WORK/serial"
wine_run "$CLI" -p COM5 --settings "$(winpath "$settings")" --serial-at 0x3D000 --serial-file "$(winpath "$WORK/serial")" \
  "$(winpath "$WORK/image.bin")" >"$WORK/out" 2>"$WORK/err"
check "a serial file with no number: exit 64" test $? -eq 64
check "a serial file with no number: said so" grep -q 'does not hold a number' "$WORK/err"
# --loop on a COM port that comes and goes. On Windows a USB adapter's driver adds its value
# under HKLM\HARDWARE\DEVICEMAP\SERIALCOMM when the board comes and removes it when the
# board goes; here the script plays that driver: COM5 stays mapped to a link that devsim
# --plug points at each board's pty and removes between boards, and the script deletes the
# port's value ("\Device\Serial4" = "COM5", as Wine writes it) when the link goes and adds it
# back when the link returns. Measured under Wine 8.0: a RegNotifyChangeKeyValue waiter in
# one process is woken by `wine reg add` or `reg delete` in another; a COM port whose mapping
# stays opens whatever pty its link points at now, with no wineserver restart (only a change
# of HKLM\Software\Wine\Ports needs one); Wine maps the port even while the link is missing;
# and `wine reg` itself takes about 0.15 s, which the gap between boards leaves room for.
echo 9000 >"$WORK/serial"
slot="$WORK/slot5"
com_map 5 "$slot"
serialcomm='HKLM\HARDWARE\DEVICEMAP\SERIALCOMM'
wine_run reg delete "$serialcomm" /v '\Device\Serial4' /f >/dev/null 2>&1
# The driver: each change logged with the time just before the registry was touched.
(
  present=0
  while :; do
    now=0
    [ -e "$slot" ] && now=1
    if [ "$now" != "$present" ]; then
      if [ "$now" = 1 ]; then
        echo "add $(date -u +%Y-%m-%dT%H:%M:%S.%3NZ)"
        wine_run reg add "$serialcomm" /v '\Device\Serial4' /t REG_SZ /d COM5 /f </dev/null >/dev/null 2>&1
      else
        echo "delete $(date -u +%Y-%m-%dT%H:%M:%S.%3NZ)"
        wine_run reg delete "$serialcomm" /v '\Device\Serial4' /f </dev/null >/dev/null 2>&1
      fi
      present=$now
    fi
    sleep 0.02
  done
) >"$WORK/driver.log" 2>&1 &
DRIVER=$!
# The station starts while no board is there: its slot waits for the first too.
timeout 300 wine "$CLI" -p COM5 --settings "$(winpath "$settings")" --loop --count 2 --serial-at 0x3D000 \
  --serial-file "$(winpath "$WORK/serial")" --record "$(winpath "$WORK/loop.jsonl")" "$(winpath "$WORK/image.bin")" \
  >"$WORK/loop.out" 2>"$WORK/loop.err" &
looping=$!
sleep 1
"$M256_HOST_BIN/devsim" --plug "$slot" --boards 2 --gap 2000 --serial-at 0x3D000 >"$WORK/plug.log" 2>&1 &
SIM5=$!
wait "$looping"
check "--loop, the port gone and back: exit 0" test $? -eq 0
m256_stop_wineserver
for i in $(seq 1 50); do kill -0 "$SIM5" 2>/dev/null || break; sleep 0.1; done
kill "$SIM5" "$DRIVER" 2>/dev/null
wait "$SIM5" "$DRIVER" 2>/dev/null
SIM5="" DRIVER=""
m256_start_wineserver
tr -d '\r' <"$WORK/loop.out" >"$WORK/loop.txt"
for board in 1 2; do
  serial=$((8999 + board))
  check "--loop: board $board's line" grep -q "^board $board: success .*, serial $serial\$" "$WORK/loop.txt"
  check "--loop: the device found board $board's number" grep -q "^devsim: board $board: serial $serial, flash check: passed" "$WORK/plug.log"
done
# Wine makes no Plug and Play device for a port it maps: the record names the port alone.
check "--loop: the record's port is its COM name alone" jq -s -e 'all(.[]; .port == {"device": "COM5"})' "$WORK/loop.jsonl"
check "--loop: the tally" grep -q '^station tally: 2 boards, 2 success$' "$WORK/loop.txt"
check "--loop: two record lines, each with its board's number and checksum" test "$(
  jq -s -r 'map("\(.serial) \(.crc) \(.result)") | join(",")' "$WORK/loop.jsonl")" = "$(
  sed -n 's/^devsim: board [12]: serial \([0-9]*\), flash check: passed (CRC \(0x[0-9A-F]*\)).*/\1 \2 success/p' "$WORK/plug.log" | paste -sd,)"
# While the value was gone the slot waited: the second board started after the value was
# added back after its deletion, and nothing failed in between (the tally above).
added=$(sed -n 's/^add //p' "$WORK/driver.log" | sed -n 2p)
deleted=$(sed -n 's/^delete //p' "$WORK/driver.log" | sed -n 1p)
check "--loop: the slot waited while the port was gone" jq -s -e --arg added "${added:-none}" --arg deleted "${deleted:-none}" \
  'length == 2 and $deleted < $added and $added < .[1].start' "$WORK/loop.jsonl"
# A board's process killed mid-run, as an out-of-memory kill does: the report and the record
# say how it ended, and keep the number and checksum it had taken.
echo 9100 >"$WORK/serial"
devsim_start "$WORK/board7" --once --reply-delay 5
com_map 7 "$WORK/board7"
wine "$CLI" -p COM7 --settings "$(winpath "$settings")" --serial-at 0x3D000 --serial-file "$(winpath "$WORK/serial")" \
  --record "$(winpath "$WORK/dead.jsonl")" --json "$(winpath "$WORK/image.bin")" >"$WORK/dead.out" 2>"$WORK/dead.err" &
dying=$!
for i in $(seq 1 300); do grep -q 'serial 9100 at 0x3D000' "$WORK/dead.err" 2>/dev/null && break; sleep 0.1; done
sleep 2
worker=$(pgrep -f -- '--m256-board-worker' | head -n 1)
check "the board's worker was found" test -n "$worker"
[ -n "$worker" ] && kill -KILL "$worker"
wait "$dying"
check "a killed worker: exit 3" test $? -eq 3
tr -d '\r' <"$WORK/dead.out" >"$WORK/dead.json"
check "a killed worker: how it ended and where, in --json" jq -e \
  '.boards[0] | .result == "port-error" and (.message | test("the board.s process ended with .* at block 0x.*it had taken serial 9100")) and .serial == 9100 and (.crc | type) == "string" and .seconds > 1' \
  "$WORK/dead.json"
check "a killed worker: its record line keeps its number and checksum" jq -s -e --slurpfile report "$WORK/dead.json" \
  'length == 1 and .[0].serial == 9100 and .[0].crc == $report[0].boards[0].crc and .[0].seconds > 1' "$WORK/dead.jsonl"
devsim_stop
com_unmap 7
finish
