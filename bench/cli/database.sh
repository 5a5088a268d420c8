#!/usr/bin/env bash
# The database's cost per board against one local PostgreSQL server that this script starts
# (initdb and pg_ctl in a temporary folder on a free port, as `postgres` when run as root,
# password log-in over TCP on 127.0.0.1): PROCESSES station processes x SLOTS slots, each slot
# taking BOARDS numbers and writing a record for each (bench/cli/database_bench.cpp).
# Prints the time to take a number and to confirm a record, median and p99, the numbers per
# second the counter sustained, and whether the numbers are unique and contiguous.
#
#   bash bench/cli/database.sh [BUILD_DIR] [PROCESSES] [SLOTS] [BOARDS]
#
# Defaults: 8 processes x 8 slots x 157 boards: 10048 numbers.
set -euo pipefail
build=${1:-build}
processes=${2:-8}
slots=${3:-8}
boards=${4:-157}
work=$(mktemp -d /tmp/m256-dbbench-XXXXXX)
source "$(dirname "$0")/../../tests/station/postgres_server.sh"
cleanup() {
  pg_stop
  rm -rf "$work"
}
trap cleanup EXIT
pg_start
# Rollback on error by transaction, not by statement: psqlODBC then sends no savepoint
# around each statement (the counter's transaction is rolled back whole on any error anyway).
db="${PG_CONNECTION}Protocol=7.4-1;"
"$build/bin/m256prog-cli" --database "$db" --init-database --serial-counter bench --serial-start 1 >/dev/null
mkdir -p "$work/spools"

"$build/bin/database_bench" "$db" "$processes" "$slots" "$boards" "$work/spools" >"$work/times"

python3 - "$work/times" <<'PY'
import sys, statistics
take, confirm, connect, wall, failed = [], [], [], 0.0, 0
for line in open(sys.argv[1]):
    kind, value = line.split()
    {"take": take, "confirm": confirm, "connect": connect}.get(kind, []).append(float(value))
    if kind == "wall": wall = float(value)
    if kind == "failed": failed += int(value)
def p99(values):
    values = sorted(values)
    return values[min(len(values) - 1, int(0.99 * len(values)))]
print(f"numbers: {len(take)} in {wall:.1f} s: {len(take) / wall:.0f} boards/s the counter sustained; {failed} failed")
print(f"take a number:    median {statistics.median(take):.2f} ms, p99 {p99(take):.2f} ms")
print(f"connect (before):  median {statistics.median(connect):.2f} ms, p99 {p99(connect):.2f} ms")
print(f"confirm a record: median {statistics.median(confirm):.2f} ms, p99 {p99(confirm):.2f} ms")
PY
echo "serials in the database (count, distinct, lowest, highest), units:"
pg_admin factory "SELECT COUNT(*), COUNT(DISTINCT serial), MIN(serial), MAX(serial) FROM m256_serials WHERE counter_name = 'bench'"
pg_admin factory "SELECT COUNT(*) FROM m256_units"
