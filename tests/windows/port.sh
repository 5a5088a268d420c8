#!/usr/bin/env bash
# The Win32 serial port over a COM port that Wine maps to the simulated device's pty: a whole
# run (the device's flash then holds the image), a run through garbage, silence and a wrong
# CRC, a line that hangs up, a port that is not there, the port list, and the calls a board's
# reset makes.
source "$(dirname "$0")/lib.sh"

work=$(mktemp -d)
link="$work/com-link"
cleanup() {
  devsim_stop >/dev/null 2>&1
  com_unmap 5 >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

# An image of 253952 + 8192 bytes with no two blocks alike.
python3 -c "
import random, sys
random.seed(17)
sys.stdout.buffer.write(bytes(random.getrandbits(8) for _ in range(262144)))" >"$work/image.bin"

com_map 5 "$link"

# The device's flash holds the image's application area; its last two bytes carry the CRC
# the run planted there.
flash_equals_image() {
  cmp -n 253950 "$work/image.bin" "$work/flash.bin"
}

run_com() {  # OUTPUT ARGS...: runs com_run.exe on COM5, its output in OUTPUT; returns its status
  local out=$1
  shift
  # The C runtime ends Windows lines with CR LF.
  wine_run "$M256_WIN_BIN/com_run.exe" COM5 "$(winepath -w "$work/image.bin" 2>/dev/null)" "$@" 2>&1 </dev/null |
    tr -d '\r' >"$out"
  return "${PIPESTATUS[0]}"
}

whole_run() {
  devsim_start "$link" --flash-out "$work/flash.bin" || return 1
  run_com "$work/whole.txt"
  local status=$?
  devsim_stop
  [ "$status" -eq 0 ] && tail -n 1 "$work/whole.txt" | grep -qx "Программирование успешно завершено." &&
    flash_equals_image
}
check "whole run: success and the flash holds the image" whole_run

faults_run() {
  # Garbage (a wrong lead byte; more than the reply buffer holds), silence and a wrong CRC,
  # each once: every such block is sent again and the run goes on to success.
  devsim_start "$link" --flash-out "$work/flash.bin" --fault 0x3DF00:1=lead,0x55 \
    --fault 0x3DE00:1=oversize --fault 0x20000:1=silence --fault 0x100:1=crc || return 1
  run_com "$work/faults.txt" --no-pause
  local status=$?
  devsim_stop
  [ "$status" -eq 0 ] && flash_equals_image &&
    [ "$(grep -cx "Неверный ответ" "$work/faults.txt")" -eq 1 ] &&
    sent_again 0x3DF00 0x3DE00 0x20000 0x00100
}
# Each block named went out more than once (devsim's summary: "  0x3DF00 2").
sent_again() {
  local block
  for block in "$@"; do
    awk -v b="$block" '$1 == b && $2 >= 2 { found = 1 } END { exit !found }' "$DEVSIM_LOG" || return 1
  done
}
check "faults run: garbage, silence and a wrong CRC are sent again" faults_run

hang_up_run() {
  devsim_start "$link" --hang-up-after 20 || return 1
  # The pty's master closes under a running wineserver, which then writes thousands of lines
  # of its state: that server's output goes nowhere.
  m256_stop_wineserver
  wineserver -p 2>/dev/null
  run_com "$work/hangup.txt" --no-pause
  local status=$?
  devsim_stop
  # The line's failure ends the run with the port's error, as on Linux; no endless resends.
  [ "$status" -eq 2 ] && grep -q "^error: .*function failed (win error code: [0-9]*)" "$work/hangup.txt"
}
check "hang-up run: the run ends with the line's error" hang_up_run

missing_port() {
  wine_run "$M256_WIN_BIN/com_run.exe" COM77 "$(winepath -w "$work/image.bin" 2>/dev/null)" 2>&1 </dev/null |
    tr -d '\r' >"$work/missing.txt"
  [ "${PIPESTATUS[0]}" -eq 2 ] && grep -qx "error: Unable to open com port (win error code: 2)" "$work/missing.txt" &&
    grep -q "^COM77 is not there" "$work/missing.txt"
}
check "a port that is not there: code 2 and the ports present" missing_port

port_list() {
  devsim_start "$link" || return 1
  wine_run "$M256_WIN_BIN/list_ports.exe" 2>&1 </dev/null | tr -d '\r' >"$work/ports.txt"
  local status=${PIPESTATUS[0]}
  devsim_stop
  [ "$status" -eq 0 ] && cut -f1 "$work/ports.txt" | grep -qx COM5
}
check "the port list shows the mapped port" port_list

reset_lines() {
  # Wine refuses EscapeCommFunction on the port it maps (error 50); each step then goes
  # through the DCB, which it takes, with only the step's line changed.
  devsim_start "$link" || return 1
  wine_run "$M256_WIN_BIN/com_lines.exe" COM5 'dtr-rts' 2>&1 </dev/null | tr -d '\r' >"$work/lines.txt"
  local status=${PIPESTATUS[0]}
  devsim_stop
  [ "$status" -eq 0 ] && diff - "$work/lines.txt" <<'CALLS'
escape SETDTR: 50
set state dtr 1 rts 0: 0
escape SETRTS: 50
set state dtr 1 rts 1: 0
escape CLRDTR: 50
set state dtr 0 rts 1: 0
escape CLRRTS: 50
set state dtr 0 rts 0: 0
reset done
CALLS
}
check "a reset on the mapped port: the escape refused, the DCB takes each step" reset_lines

for f in whole faults hangup missing ports lines; do
  if [ -f "$work/$f.txt" ] && [ "$M256_FAILED" -gt 0 ]; then
    echo "--- $f"
    tail -n 8 "$work/$f.txt"
  fi
done
finish
