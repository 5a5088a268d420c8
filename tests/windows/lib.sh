# Helpers for the Windows tests under Wine; sourced by every tests/windows/*.sh, which
# scripts/windows.sh runs with WINEPREFIX, M256_WIN_BIN (the Windows programs),
# M256_HOST_BIN (the Linux build's programs: devsim, the reference hex2bin.exe) and
# M256_SOURCE (the tree) set.
#
#   com_map N LINK        COMN opens the symbolic link LINK (the test makes and removes it)
#   com_unmap N           forgets COMN again
#   devsim_start LINK ... starts devsim on a new pty, points LINK at it, sets DEVSIM_PID
#   devsim_stop           waits for the wineserver, then stops devsim
#   wine_run PROG ARGS... runs a Windows program
#   run_cli ARGS...       runs $CLI (m256prog-cli.exe) with its output in $WORK/out and
#                         $WORK/err, its status in RUN_STATUS; a status other than
#                         $EXPECT_STATUS (0 unless set) shows the end of its log
#   check NAME CMD...     runs CMD, prints "ok NAME" or "FAIL NAME"
#   finish                prints "N passed, M failed", fails on any failure
set -uo pipefail
: "${WINEPREFIX:?}" "${M256_WIN_BIN:?}" "${M256_HOST_BIN:?}" "${M256_SOURCE:?}"
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

M256_PASSED=0
M256_FAILED=0
DEVSIM_PID=""
DEVSIM_LINK=""
DEVSIM_LOG=""

wine_run() {
  WINEDEBUG=-all wine "$@"
}

# The run keeps one persistent wineserver (scripts/windows.sh starts it), so `wineserver -w`
# alone would wait for ever: it is stopped (with any Wine program of this prefix still
# running) and waited for, then started again.
m256_stop_wineserver() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
}

# Started with none of the caller's descriptors: a persistent server (and the helper programs
# the first Wine program starts) would hold a pipe the caller reads, a command substitution
# among them, open for ever.
m256_start_wineserver() {
  wineserver -p </dev/null >/dev/null 2>&1 || true
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}

# The wineserver reads HKLM\Software\Wine\Ports when it starts: restart it so a change takes.
m256_restart_wineserver() {
  m256_stop_wineserver
  m256_start_wineserver
}

# A run that fails shows the end of its log, for the one who reads the CI output.
run_cli() {
  wine_run "$CLI" "$@" >"$WORK/out" 2>"$WORK/err"
  RUN_STATUS=$?
  if [ "$RUN_STATUS" -ne "${EXPECT_STATUS:-0}" ]; then
    echo "  m256prog-cli.exe $* ended with $RUN_STATUS:"
    tail -n 12 "$WORK/err" "$WORK/out" | sed 's/^/    /'
  fi
}

com_map() {
  local n=$1 link=$2
  wine_run reg add 'HKLM\Software\Wine\Ports' /v "COM$n" /t REG_SZ /d "$link" /f >/dev/null
  rm -f "$WINEPREFIX/dosdevices/com$n"
  m256_restart_wineserver
  # Wine makes the port (and its SERIALCOMM value) in a service of its own, a little after
  # the server starts: a program started before that finds no such port (code 2).
  local i
  for i in $(seq 1 50); do
    wine_run reg query 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' </dev/null 2>/dev/null | grep -qi "COM$n\b" && return 0
    sleep 0.2
  done
  return 0
}

com_unmap() {
  local n=$1
  wine_run reg delete 'HKLM\Software\Wine\Ports' /v "COM$n" /f >/dev/null 2>&1 || true
  rm -f "$WINEPREFIX/dosdevices/com$n"
  m256_restart_wineserver
}

# devsim prints "devsim: port /dev/pts/N" once its pty is open; every later line goes to a
# log beside the link ($LINK.log).
devsim_start() {
  local link=$1
  shift
  DEVSIM_LINK=$link
  DEVSIM_LOG="$link.log"
  rm -f "$link" "$DEVSIM_LOG"
  "$M256_HOST_BIN/devsim" "$@" >"$DEVSIM_LOG" 2>&1 &
  DEVSIM_PID=$!
  local pty="" i
  for i in $(seq 1 100); do
    pty=$(sed -n 's/^devsim: port \(\/dev\/[^ ]*\).*/\1/p' "$DEVSIM_LOG" | head -n 1)
    [ -n "$pty" ] && break
    kill -0 "$DEVSIM_PID" 2>/dev/null || break
    sleep 0.05
  done
  if [ -z "$pty" ]; then
    echo "devsim did not start:" >&2
    cat "$DEVSIM_LOG" >&2
    return 1
  fi
  ln -sfn "$pty" "$link"
}

# A pty master that closes while the wineserver runs floods its output: wait for it first.
devsim_stop() {
  [ -n "$DEVSIM_PID" ] || return 0
  m256_stop_wineserver
  kill "$DEVSIM_PID" 2>/dev/null || true
  wait "$DEVSIM_PID" 2>/dev/null || true
  DEVSIM_PID=""
  [ -n "$DEVSIM_LINK" ] && rm -f "$DEVSIM_LINK"
  m256_start_wineserver
}

check() {
  local name=$1
  shift
  if "$@"; then
    echo "ok $name"
    M256_PASSED=$((M256_PASSED + 1))
  else
    echo "FAIL $name"
    M256_FAILED=$((M256_FAILED + 1))
  fi
}

finish() {
  echo "$M256_PASSED passed, $M256_FAILED failed"
  [ "$M256_FAILED" -eq 0 ]
  exit $?
}

# A script run alone gets its server here; under scripts/windows.sh this finds the one running.
m256_start_wineserver
