#!/usr/bin/env bash
# m256prog-cli.exe as an operator runs it, under Wine, on COM ports mapped to simulated boards:
# a HEX image programmed whole; faults, a hang-up, the run's limits and a refused HEX file
# ending as the Linux build ends them; a second run on a port in use and a rate the driver
# does not take, refused; two boards at once from a Cyrillic folder with a blank
# in its name, converted in a scratch folder that goes afterwards; and the port list.
source "$M256_SOURCE/tests/windows/lib.sh"

WORK=$(mktemp -d)
CLI="$M256_WIN_BIN/m256prog-cli.exe"
LINUX_CLI="$M256_HOST_BIN/m256prog-cli"
SECOND_PID=""
cleanup() {
  m256_stop_wineserver
  [ -n "$SECOND_PID" ] && kill "$SECOND_PID" 2>/dev/null
  [ -n "$DEVSIM_PID" ] && kill "$DEVSIM_PID" 2>/dev/null
  wait 2>/dev/null
  com_unmap 5
  com_unmap 6
  rm -rf "$WORK"
}
trap cleanup EXIT

# A 200000-byte image of random bytes, as binary and as Intel HEX.
head -c 200000 /dev/urandom >"$WORK/image.bin"
objcopy -I binary -O ihex "$WORK/image.bin" "$WORK/image.hex"
settings="$WORK/settings.reg"
printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Pelvorinth\\ComPort1]\r\n"BaudRate"="115200"\r\n' >"$settings"

# The Windows path Wine gives a Linux path.
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# The first bytes of the flash file are the image.
flash_holds() { cmp -s -n "$(stat -c %s "$1")" "$1" "$2"; }


# --- one board, a HEX image: converted by the hex2bin.exe beside the program, then programmed.
devsim_start "$WORK/board5" --flash-out "$WORK/flash5.bin"
com_map 5 "$WORK/board5"
run_cli -p COM5 --settings "$(winpath "$settings")" --json "$(winpath "$WORK/image.hex")"
devsim_stop
check "hex image: exit 0" test "$RUN_STATUS" -eq 0
check "hex image: success in the JSON" grep -q '"result": "success"' "$WORK/out"
check "hex image: the verdict line in Russian" grep -q 'Программирование успешно завершено.' "$WORK/err"
check "hex image: the flash holds the image" flash_holds "$WORK/image.bin" "$WORK/flash5.bin"

# --- two runs on one port: Wine opens a COM port twice, so the second run would drive the
# board the first is programming; it is refused as Windows refuses a second open.
devsim_start "$WORK/board5" --flash-out "$WORK/flash5.bin"
com_map 5 "$WORK/board5"
pty5=$(readlink "$WORK/board5")
wine_run "$CLI" -p COM5 --settings "$(winpath "$settings")" "$(winpath "$WORK/image.bin")" \
  >"$WORK/first-out" 2>"$WORK/first-err" &
first_pid=$!
# The first run has the port once some process holds its pty open.
pty_open() {
  local fd
  for fd in /proc/[0-9]*/fd/*; do
    [ "$(readlink "$fd" 2>/dev/null)" = "$pty5" ] && return 0
  done
  return 1
}
for _ in $(seq 1 300); do pty_open && break; sleep 0.1; done
EXPECT_STATUS=3 run_cli -p com5 --settings "$(winpath "$settings")" "$(winpath "$WORK/image.bin")"
wait "$first_pid"
first_status=$?
devsim_stop
check "two runs on one port: the second ends with 3" test "$RUN_STATUS" -eq 3
check "two runs on one port: a refused open" grep -qF "Unable to open com port (win error code: 5)" "$WORK/err"
check "two runs on one port: the busy port's advice" grep -qF "com5 is in use by another program" "$WORK/err"
check "two runs on one port: the first ends with 0" test "$first_status" -eq 0
check "two runs on one port: the board got one start byte" grep -qx "start bytes: 1" "$DEVSIM_LOG"
check "two runs on one port: the flash holds the image" flash_holds "$WORK/image.bin" "$WORK/flash5.bin"

# --- a rate the driver does not take: Wine keeps 38400 for these, and says so when asked.
devsim_start "$WORK/board5"
com_map 5 "$WORK/board5"
for rate in 250000 12345; do
  EXPECT_STATUS=3 run_cli -p COM5 -b "$rate" --settings "$(winpath "$settings")" "$(winpath "$WORK/image.bin")"
  check "-b $rate: exit 3" test "$RUN_STATUS" -eq 3
  check "-b $rate: the rate asked for and the one in force" \
    grep -qF "SetCommState function failed: the port does not take $rate baud, it runs at 38400" "$WORK/err"
done
devsim_stop

# --- the port list shows the mapped port (Wine lists the ports it maps).
devsim_start "$WORK/board5"
com_map 5 "$WORK/board5"
wine_run "$CLI" --list-ports >"$WORK/ports" 2>&1
check "--list-ports shows COM5" grep -q '^COM5' "$WORK/ports"
devsim_stop

# --- faults (garbage, silence, a wrong CRC reply) and a hang-up: the same end as on Linux.
# NAME EXPECTED DEVSIM-ARGS...: the Windows run ends with EXPECTED, and with what the Linux
# build gives on the same simulated board.
compare_with_linux() {
  local name=$1 expected=$2
  shift 2
  devsim_start "$WORK/board5" "$@"
  com_map 5 "$WORK/board5"
  # The wineserver reports a closed pty master with thousands of lines: keep them out of the log.
  m256_stop_wineserver
  wineserver -p 2>/dev/null
  local image=${IMAGE:-$WORK/image.bin}
  # shellcheck disable=SC2086  # CLI_OPTIONS holds whole words without blanks
  EXPECT_STATUS=$expected run_cli -p COM5 --settings "$(winpath "$settings")" ${CLI_OPTIONS:-} "$(winpath "$image")"
  local windows=$RUN_STATUS
  devsim_stop
  check "$name: exit $expected" test "$windows" -eq "$expected"
  if [ -x "$LINUX_CLI" ]; then
    devsim_start "$WORK/board5" "$@"
    # shellcheck disable=SC2086
    "$LINUX_CLI" -p "$WORK/board5" --settings "$settings" ${CLI_OPTIONS:-} "$image" >"$WORK/linux-out" 2>&1
    local linux=$?
    devsim_stop
    check "$name: the same exit as on Linux ($linux)" test "$windows" -eq "$linux"
  fi
}
# Each fault costs a resend; the board is still programmed.
compare_with_linux "faults" 0 --fault 0x1000:1=lead+oversize --fault 0x2000:1=silence --fault 0x3000:1=crc
# The summary's row: port, result, seconds, resends.
check "faults: each bad reply was resent" awk '$1 == "COM5" && NF == 4 && $4 >= 3 { found = 1 } END { exit !found }' "$WORK/out"
# The line goes mid-run: a port error.
compare_with_linux "hang-up" 3 --hang-up-after 300
# The run's limits reach each board's worker: a block that needs a resend past the limit, and
# a device that never answers within the whole run's time, both end as a timeout.
CLI_OPTIONS="--max-resends 0" compare_with_linux "--max-resends" 5 --fault 0x1000:1=silence
CLI_OPTIONS="--timeout 3" compare_with_linux "--timeout" 5 --fault all=silence
# The device sends XOFF and never XON: with software flow control the next packet's write is
# held for good. The time limit ends the board all the same, within a step of the write
# rather than after its 27 s write time-out (both builds: well under 20 s for the two runs).
held_since=$SECONDS
CLI_OPTIONS="--timeout 3 --flow software" compare_with_linux "held by XOFF" 5 --fault 0x3DF00:1=early,0,0x13
check "held by XOFF: the limit ended the held write" test $((SECONDS - held_since)) -lt 20
# A HEX file the converter refuses ends the run before any port is opened: an image error.
printf ':10000000ZZ\r\n' >"$WORK/broken.hex"
IMAGE="$WORK/broken.hex" compare_with_linux "refused hex" 4
check "refused hex: the converter's failure is said" grep -q 'hex2bin.exe failed with exit status' "$WORK/out" "$WORK/err"
# Images picked by mistake, as the toolchain builds them: each refused before any block is
# sent, with its reason, as on Linux.
mistakes="$M256_SOURCE/tests/tools/hex2bin_fixtures/mistakes"
head -c 200000 /dev/zero | tr '\0' '\377' >"$WORK/erased.bin"
printf '1000\n' >"$WORK/serial.txt"
refused_like_linux() {  # NAME IMAGE STATUS TEXT
  IMAGE="$2" compare_with_linux "$1" "$3"
  check "$1: says why" grep -qF "$4" "$WORK/out" "$WORK/err"
  check "$1: no block was sent" grep -qx "packets received: 0" "$DEVSIM_LOG"
}
refused_like_linux "a bootloader build" "$mistakes/boot.elf" 4 "lie in the bootloader's area and are not sent"
refused_like_linux "another core" "$mistakes/atmega1280.elf" 4 "built for avr51"
refused_like_linux "another device's signature" "$mistakes/signature.elf" 4 "its signature 1E 97 03"
refused_like_linux "EEPROM only" "$mistakes/eeprom.hex" 4 "nothing for the flash"
refused_like_linux "UTF-16LE HEX without a mark" "$mistakes/utf16le.hex" 4 "UTF-16LE without a byte order mark"
refused_like_linux "erased flash" "$WORK/erased.bin" 4 "nothing to program"
devsim_start "$WORK/board5"
com_map 5 "$WORK/board5"
EXPECT_STATUS=64 run_cli -p COM5 --settings "$(winpath "$settings")" --serial-at 0x0 \
  --serial-file "$(winpath "$WORK/serial.txt")" "$(winpath "$mistakes/serial.elf")"
devsim_stop
check "a serial number over code: a usage error" test "$RUN_STATUS" -eq 64
check "a serial number over code: says why" grep -qF "is over the image's own bytes 0C 94" "$WORK/err"

# --- two boards at once, the image in a Cyrillic folder with a blank in its name.
folder="$WORK/Прошивки/плата 1"
mkdir -p "$folder"
cp "$WORK/image.hex" "$folder/прошивка 1.hex"
devsim_start "$WORK/board6" --flash-out "$WORK/flash6.bin"
SECOND_PID=$DEVSIM_PID
devsim_start "$WORK/board5" --flash-out "$WORK/flash5.bin"
com_map 5 "$WORK/board5"
com_map 6 "$WORK/board6"
run_cli -p COM5 -p COM6 --settings "$(winpath "$settings")" --json "$(winpath "$folder/прошивка 1.hex")"
devsim_stop
kill "$SECOND_PID" 2>/dev/null
wait "$SECOND_PID" 2>/dev/null
SECOND_PID=""
rm -f "$WORK/board6"
check "two boards: exit 0" test "$RUN_STATUS" -eq 0
check "two boards: each line under its port" grep -q '^COM6: Программирование успешно завершено.' "$WORK/err"
check "two boards: the Cyrillic name in the log" grep -q 'Загружаю файл: .*прошивка 1.hex' "$WORK/err"
check "two boards: the first flash holds the image" flash_holds "$WORK/image.bin" "$WORK/flash5.bin"
check "two boards: the second flash holds the image" flash_holds "$WORK/image.bin" "$WORK/flash6.bin"
check "two boards: nothing written beside the image" test ! -e "$folder/прошивка 1.bin"
# The converted image went into a private temporary folder, removed once the run was over.
left=$(find "$WINEPREFIX/drive_c/users" -maxdepth 6 -name 'm256prog-*' -type d 2>/dev/null)
check "two boards: no scratch folder is left behind" test -z "$left"

finish
