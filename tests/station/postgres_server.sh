# A PostgreSQL server of the caller's own, for shell tests and benchmarks (the GoogleTest
# programs have postgres_server.h): sourced, then
#   pg_start           initdb and pg_ctl in a temporary folder (owned by `postgres` when run
#                      as root, since initdb refuses root), on 127.0.0.1 at a free port with
#                      password log-in over TCP; a role `station` (password in PG_PASSWORD)
#                      owning the database `factory`; sets PG_PORT and PG_CONNECTION
#   pg_admin DB SQL    runs SQL as the administrator over the server's Unix socket
#   pg_stop            a crash stop (-m immediate), the folder removed; call it on every way out
PG_BIN=/usr/lib/postgresql/15/bin
PG_FOLDER="" PG_PORT="" PG_CONNECTION="" PG_PASSWORD="station-pw-for-tests"

pg_as_owner() { if [ "$(id -u)" -eq 0 ]; then su postgres -s /bin/sh -c "$1"; else sh -c "$1"; fi; }

pg_start() {
  PG_FOLDER=$(mktemp -d /tmp/m256-postgres-XXXXXX)
  PG_PORT=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  echo admin-pw >"$PG_FOLDER/admin-password"
  [ "$(id -u)" -ne 0 ] || chown -R postgres "$PG_FOLDER"
  pg_as_owner "$PG_BIN/initdb -D $PG_FOLDER/data -U m256admin --auth-local=trust --auth-host=scram-sha-256 --pwfile=$PG_FOLDER/admin-password" >/dev/null
  pg_as_owner "$PG_BIN/pg_ctl -D $PG_FOLDER/data -w -l $PG_FOLDER/log -o '-p $PG_PORT -k $PG_FOLDER -c listen_addresses=127.0.0.1 -c max_connections=200' start" >/dev/null
  pg_admin postgres "CREATE ROLE station LOGIN PASSWORD '$PG_PASSWORD'"
  pg_admin postgres "CREATE DATABASE factory OWNER station"
  PG_CONNECTION="Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=$PG_PORT;Database=factory;UID=station;PWD=$PG_PASSWORD;"
}

pg_admin() { pg_as_owner "psql -X -q -A -t -h $PG_FOLDER -p $PG_PORT -U m256admin -d $1 -c \"$2\""; }

pg_stop() {
  [ -n "$PG_FOLDER" ] || return 0
  pg_as_owner "$PG_BIN/pg_ctl -D $PG_FOLDER/data -m immediate stop" >/dev/null 2>&1 || true
  rm -rf "$PG_FOLDER"
  PG_FOLDER=""
}
