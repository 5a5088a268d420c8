#!/usr/bin/env bash
# "The stored settings" in the real registry of the Wine prefix: the first load creates the
# machine's key empty, a store writes the values `reg query` shows, a value changed with
# `reg add` loads, and a value in the current user's key stands in for the machine's.
source "$(dirname "$0")/lib.sh"

probe="$M256_WIN_BIN/stored_settings_probe.exe"
machine='HKLM\Software\Pelvorinth\ComPort1'
user='HKCU\Software\Pelvorinth\ComPort1'

# Without its CR ends, which Wine's console programs write.
run() { wine_run "$@" </dev/null | tr -d '\r'; }
forget() {
  wine_run reg delete 'HKLM\Software\Pelvorinth' /f >/dev/null 2>&1
  wine_run reg delete 'HKCU\Software\Pelvorinth' /f >/dev/null 2>&1
  return 0
}
trap forget EXIT
forget

loads() {  # loads EXPECTED-LINE...
  local out line
  out=$(run "$probe" load)
  for line in "$@"; do
    grep -qxF "$line" <<<"$out" || { echo "  no '$line' in:"; echo "$out"; return 1; }
  done
}
query_shows() {  # query_shows KEY NAME TYPE DATA
  run reg query "$1" /v "$2" | grep -qE "^ +$2 +$3 +$4\$" || { run reg query "$1"; return 1; }
}

check "first load gives the fallbacks" loads "Port=" "BaudRate=9600" "DataBits=8" "StopBits=1" "Parity=None" "FlowControl=None"
key_is_empty() {
  local out
  out=$(run reg query "$machine") || { echo "  no key $machine"; return 1; }
  ! grep -q REG_ <<<"$out"
}
check "first load creates the key, empty" key_is_empty

run "$probe" save "COM5" Custom 31250 1.5 7 Even Software >/dev/null
check "store writes Port" query_shows "$machine" Port REG_SZ COM5
check "store writes BaudRate" query_shows "$machine" BaudRate REG_SZ Custom
check "store writes CustomBaudRate as a DWORD" query_shows "$machine" CustomBaudRate REG_DWORD 0x7a12
check "store writes StopBits" query_shows "$machine" StopBits REG_SZ 1.5
check "store writes DataBits" query_shows "$machine" DataBits REG_SZ 7
check "store writes Parity" query_shows "$machine" Parity REG_SZ Even
check "store writes FlowControl" query_shows "$machine" FlowControl REG_SZ Software
check "store writes no user key" bash -c "! wine reg query '$user' </dev/null >/dev/null 2>&1"
check "the stored values load" loads "Port=COM5" "BaudRate=Custom" "CustomBaudRate=31250" "StopBits=1.5" \
  "DataBits=7" "Parity=Even" "FlowControl=Software"

wine_run reg add "$machine" /v FlowControl /t REG_SZ /d hardware /f >/dev/null
wine_run reg add "$machine" /v BaudRate /t REG_SZ /d 115201 /f >/dev/null
check "values changed with reg add load" loads "FlowControl=Hardware" "BaudRate=9600" "Port=COM5"

wine_run reg add "$user" /v Port /t REG_SZ /d COM8 /f >/dev/null
check "the user's value stands in for the machine's" loads "Port=COM8" "Parity=Even"

wine_run reg add "$machine" /v CustomBaudRate /t REG_SZ /d 9600 /f >/dev/null
wine_run reg add "$machine" /v BaudRate /t REG_SZ /d Custom /f >/dev/null
check "a rate stored as text fails the load" bash -c "wine '$probe' load </dev/null | tr -d '\r' | grep -qx 'Failed to load settings'"
finish
