#!/usr/bin/env bash
# m256prog-cli.exe under Wine on a line database: Wine's odbc32.dll hands the ODBC calls to
# the host's unixODBC and its PostgreSQL driver, against a server this script starts on
# 127.0.0.1. The tables made, a board on a COM port mapped to a simulated device given the
# counter's number and recorded in the database, the connection string read from a file,
# and no password in any output.
source "$M256_SOURCE/tests/windows/lib.sh"
source "$M256_SOURCE/tests/station/postgres_server.sh"

WORK=$(mktemp -d)
CLI="$M256_WIN_BIN/m256prog-cli.exe"
cleanup() {
  devsim_stop
  com_unmap 7
  pg_stop
  rm -rf "$WORK"
}
trap cleanup EXIT

winpath() { printf 'Z:%s' "${1//\//\\}"; }

pg_start
head -c 150000 /dev/urandom >"$WORK/image.bin"
printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Pelvorinth\\ComPort1]\r\n"BaudRate"="115200"\r\n' >"$WORK/settings.reg"
printf '%s\n' "$PG_CONNECTION" >"$WORK/line.odbc"
chmod 600 "$WORK/line.odbc"

run_cli --database "@$(winpath "$WORK/line.odbc")" --init-database --serial-start 500
check "--init-database makes the tables" grep -q "made table m256_units" "$WORK/out"
check "and the counter" grep -q "counter 'default' gives 500 next" "$WORK/out"

devsim_start "$WORK/board7" --once
com_map 7 "$WORK/board7"
run_cli -p COM7 --settings "$(winpath "$WORK/settings.reg")" --serial-at 0x3D000 \
  --database "@$(winpath "$WORK/line.odbc")" --spool "$(winpath "$WORK/spool.jsonl")" --json "$(winpath "$WORK/image.bin")"
check "the board is programmed" test "$RUN_STATUS" -eq 0
check "with the counter's number" grep -q '"serial": 500' "$WORK/out"
units=$(pg_admin factory "SELECT serial || ' ' || result FROM m256_units")
check "its unit row is in the database" test "$units" = "500 success"
check "the counter moved on" test "$(pg_admin factory "SELECT next_value FROM m256_counters")" = 501
check "no password in the output" bash -c "! grep -q '$PG_PASSWORD' '$WORK/out' '$WORK/err'"
finish
