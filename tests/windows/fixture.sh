#!/usr/bin/env bash
# m256prog-cli.exe with a fixture whose adapter stays, under Wine: --present on a COM port
# that Wine maps to a pseudo-terminal, which reports no modem lines (GetCommModemStatus fails
# with error 50), stops at the start with the advice; --next scan reads the operator's lines
# from a pipe, the label lands in the record, and the end of input ends the station.
source "$M256_SOURCE/tests/windows/lib.sh"

WORK=$(mktemp -d)
CLI="$M256_WIN_BIN/m256prog-cli.exe"
cleanup() {
  devsim_stop
  com_unmap 7
  rm -rf "$WORK"
}
trap cleanup EXIT

winpath() { printf 'Z:%s' "${1//\//\\}"; }

head -c 150000 /dev/urandom >"$WORK/image.bin"
settings="$WORK/settings.reg"
printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Pelvorinth\\ComPort1]\r\n"BaudRate"="115200"\r\n' >"$settings"
devsim_start "$WORK/board"
com_map 7 "$WORK/board"
common=(-p COM7 --settings "$(winpath "$settings")" --loop)

EXPECT_STATUS=3 run_cli "${common[@]}" --present dsr "$(winpath "$WORK/image.bin")"
check "--present on a port without modem lines: exit 3" test "$RUN_STATUS" -eq 3
check "--present: GetCommModemStatus's error is named" grep -q 'GetCommModemStatus function failed.*(win error code: 50)' "$WORK/err"
check "--present: the advice" grep -q 'or use --next scan' "$WORK/err"
check "--present: no board taken" grep -q '^station tally: 0 boards' <(tr -d '\r' <"$WORK/out")

printf 'W-0001\r\n' | wine_run "$CLI" "${common[@]}" --next scan --record "$(winpath "$WORK/units.jsonl")" \
  "$(winpath "$WORK/image.bin")" >"$WORK/out" 2>"$WORK/err"
check "--next scan from a pipe: exit 0" test $? -eq 0
check "--next scan: one board, then the end of input ends the station" grep -q '^station tally: 1 board, 1 success' <(tr -d '\r' <"$WORK/out")
check "--next scan: the label in the record" jq -e -s 'length == 1 and .[0].label == "W-0001"' "$WORK/units.jsonl" >/dev/null
finish
