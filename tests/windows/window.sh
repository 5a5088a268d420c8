#!/usr/bin/env bash
# m256prog.exe, the window, as an operator at the bench uses it, under Wine on a display of
# its own (Xvfb), with the settings in the registry and COM7 mapped to a simulated board:
# its layout; a whole run driven by mouse clicks, the image typed into the file dialog; a
# stop mid-run and one in the device's pause; the setup dialog listing the mapped port;
# closing it, also during a run (the port let go at once), with the setup dialog open and
# during the final pause (which keeps to its 12 s); a stop while XOFF holds a write; a whole
# run on a board behind a serial server (ser2net), and a stop while the reset waits for that
# server.
# The controls are found by class and caption through window_probe.exe, which also reads
# their texts; xdotool clicks their middles and types (the Win32 screen coordinates are the
# X screen's: with no window manager Wine puts each window where Windows would). With no
# window manager nothing closes a window from outside but its own WM_CLOSE.
source "$M256_SOURCE/tests/windows/lib.sh"

WORK=$(mktemp -d)
PROBE="$M256_WIN_BIN/window_probe.exe"
PROGRAM="$M256_WIN_BIN/m256prog.exe"
TITLE="Программатор для Mega256 V1.1"
USER_KEY='HKCU\Software\Pelvorinth\ComPort1'
MACHINE_KEY='HKLM\Software\Pelvorinth\ComPort1'
XVFB_PID=""
WINDOW_PID=""
SER2NET_PID=""
TAP_PID=""
PAUSE_BOARD_PID=""

forget_settings() {
  wine_run reg delete 'HKCU\Software\Pelvorinth' /f </dev/null >/dev/null 2>&1
  wine_run reg delete 'HKLM\Software\Pelvorinth' /f </dev/null >/dev/null 2>&1
  return 0
}
cleanup() {
  m256_stop_wineserver
  [ -n "$DEVSIM_PID" ] && kill "$DEVSIM_PID" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  [ -n "$SER2NET_PID" ] && kill "$SER2NET_PID" 2>/dev/null
  [ -n "$TAP_PID" ] && kill "$TAP_PID" 2>/dev/null
  [ -n "$PAUSE_BOARD_PID" ] && kill "$PAUSE_BOARD_PID" 2>/dev/null
  wait 2>/dev/null
  # The Wine programs after this test have no display to reach.
  unset DISPLAY
  com_unmap 7
  forget_settings
  rm -rf "$WORK"
}
trap cleanup EXIT

# --- a display of our own: Xvfb picks a free number and writes it once it takes clients.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
for _ in $(seq 1 100); do
  [ -s "$WORK/display" ] && break
  sleep 0.1
done
if [ ! -s "$WORK/display" ]; then
  echo "FAIL Xvfb did not start:"
  cat "$WORK/xvfb.log"
  exit 1
fi
export DISPLAY=":$(tr -d '\n' <"$WORK/display")"
# Wine's desktop takes the screen's size from the display the wineserver's first program
# found: one started with no display gives Wine's 1024 × 768 default, on which the
# window would be centred off our 800 × 600.
m256_restart_wineserver

# The settings a bench keeps: the board on COM7 at 115200, in the user's key (read first).
forget_settings
wine_run reg add "$USER_KEY" /v Port /t REG_SZ /d COM7 /f </dev/null >/dev/null
wine_run reg add "$USER_KEY" /v BaudRate /t REG_SZ /d 115200 /f </dev/null >/dev/null

# A 150000-byte image of random bytes, as binary and as Intel HEX from the GNU tools.
head -c 150000 /dev/urandom >"$WORK/image.bin"
objcopy -I binary -O ihex "$WORK/image.bin" "$WORK/image.hex"
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# --- helpers. Every wait is bounded; what failed is said with what the window showed.

# The probe, bounded as a whole too (a Wine start that hangs fails the test rather than CI).
probe() { timeout 150 "$(command -v wine)" "$PROBE" "$@" </dev/null; }

# What the window shows, for the one who reads a failure: each control on one line, cut
# short, and the log's last lines.
show_window() {
  echo "  the window's controls:"
  probe controls "$TITLE" 2>&1 | sed -E 's/^(.{150}).+/\1…/; s/^/    /'
  echo "  the log's last lines:"
  memo | tail -n 12 | sed 's/^/    /'
}
memo() { probe text "$TITLE" Edit '#1'; }
gauge() { probe text "$TITLE" M256Gauge '#1'; }
status_text() { probe text "$TITLE" msctls_statusbar32 '#1'; }

# Started in its own folder, as the Start menu starts it: the converter is looked for there.
start_window() {
  (cd "$M256_WIN_BIN" && exec wine "$PROGRAM") </dev/null >"$WORK/window.log" 2>&1 &
  WINDOW_PID=$!
  probe wait "$TITLE" 60
}

# A mouse click in the middle of the button CAPTION.
click() {
  local x y
  read -r x y < <(probe center "$TITLE" Button "$1") || { echo "  no button \"$1\""; show_window; return 1; }
  xdotool mousemove "$x" "$y" click 1
}

# NAME PART SECONDS: the log holds PART within SECONDS.
log_shows() {
  probe wait-text "$TITLE" Edit '#1' "$2" "$3" >/dev/null && return 0
  show_window
  return 1
}

# The log's last lines are exactly LINE...
log_ends_with() {
  local want got
  want=$(printf '%s\n' "$@")
  got=$(memo | sed '/^$/d' | tail -n $#)
  [ "$got" = "$want" ] && return 0
  echo "  the log ends with:"
  printf '%s\n' "$got" | sed 's/^/    /'
  return 1
}

# The log's last line is LINE within SECONDS (a line an earlier run wrote does not count).
log_last_is() {
  local last="" end=$((SECONDS + $2))
  while :; do
    last=$(memo | sed '/^$/d' | tail -n 1)
    [ "$last" = "$1" ] && return 0
    [ "$SECONDS" -lt "$end" ] || break
    sleep 0.2
  done
  echo "  the log's last line is \"$last\" after $2 s, not \"$1\""
  show_window
  return 1
}

gauge_reaches() {  # TEXT SECONDS
  probe wait-text "$TITLE" M256Gauge '#1' "$1" "$2" >/dev/null && return 0
  show_window
  return 1
}
# Some blocks are written: the gauge has left 0%.
gauge_moves() {
  probe wait-change "$TITLE" M256Gauge '#1' "0%" "$1" >/dev/null && return 0
  show_window
  return 1
}

has_button() { probe rect "$TITLE" Button "$1" >/dev/null; }
button_is() {  # CAPTION enabled|disabled
  [ "$(probe enabled "$TITLE" Button "$1")" = "$2" ] && return 0
  show_window
  return 1
}
text_is() {  # WHAT WANT GOT
  [ "$3" = "$2" ] && return 0
  echo "  $1 reads \"$3\", not \"$2\""
  return 1
}

# The program's process ends within SECONDS.
ends_within() {
  local end=$((SECONDS + $1))
  while [ "$SECONDS" -lt "$end" ]; do
    kill -0 "$WINDOW_PID" 2>/dev/null || { wait "$WINDOW_PID" 2>/dev/null; WINDOW_PID=""; return 0; }
    sleep 0.1
  done
  echo "  m256prog.exe still runs after $1 s"
  return 1
}
close_window() {
  probe close "$TITLE" && probe gone "$TITLE" 20
}

# The board answers from the first bytes of its flash: they are the image.
flash_holds() { cmp -s -n "$(stat -c %s "$1")" "$1" "$2"; }

# --- the window starts with its layout: captions, the status bar, the gauge, the client area.
devsim_start "$WORK/board7" --flash-out "$WORK/flash.bin"
com_map 7 "$WORK/board7"
check "the window starts: \"$TITLE\"" start_window
check "the Подключение button" has_button "Подключение"
check "the Настройки button" has_button "Настройки"
check "the Прошить button, disabled while offline" button_is "Прошить" disabled
check "the status bar reads Адрес:" text_is "the status bar" "Адрес:" "$(status_text)"
check "the gauge reads 0%" text_is "the gauge" "0%" "$(gauge)"
read -r width height left top < <(probe client "$TITLE")
check "the client area is 503 × 211" text_is "the client area" "503 211" "$width $height"
# The X window Wine shows it in lies where Windows says the client area is: the coordinates
# the probe reads are the ones xdotool clicks at.
x_geometry() {
  xdotool search --name "^${TITLE//./\\.}\$" getwindowgeometry --shell 2>/dev/null | tr '\n' ' ' |
    sed -n 's/.*X=\([0-9-]*\) Y=\([0-9-]*\) WIDTH=\([0-9]*\) HEIGHT=\([0-9]*\).*/\1 \2 \3 \4/p'
}
check "its X window is the client area at the probe's coordinates" \
  text_is "the X window (x y w h)" "$left $top $width $height" "$(x_geometry)"
# Centred on the 800 × 600 screen, to the pixel that odd sizes leave.
centred() {
  local x y w h
  read -r x y w h < <(probe windows | awk -F '\t' -v t="$TITLE" '$1 == t { print $3 }')
  local dx=$((2 * x + w - 800)) dy=$((2 * y + h - 600))
  [ "${dx#-}" -le 1 ] && [ "${dy#-}" -le 1 ] && return 0
  echo "  the window is at $x,$y, ${w}×${h}"
  return 1
}
check "the window is centred on the screen" centred

# --- a whole run by clicks: connect, program, the image typed into the file dialog.
# The dialog's title is the system's: it is found as the one dialog on the screen.
choose_image() {
  probe wait @#32770 15 || { show_window; return 1; }
  xdotool type --delay 10 "$(winpath "$WORK/image.hex")"
  xdotool key Return
  probe gone @#32770 15
}
connect() {
  click "Подключение" && log_last_is "Подключились к COM7." 15
}
program() {
  click "Прошить" && choose_image
}

check "Подключение: the log says it connected to COM7" connect
check "connected: Прошить enabled" button_is "Прошить" enabled
check "connected: Настройки disabled" button_is "Настройки" disabled
check "Прошить: the file dialog opens and takes the typed path" program
check "running: the button reads Остановить" has_button "Остановить"
# 992 blocks, then the device's 12 s pause before its verdict.
check "the gauge reaches 100%" gauge_reaches "100%" 120
check "the run ends with the verdict, then the disconnect" log_last_is "Отключились." 40
check "the log's last lines: success, disconnected" \
  log_ends_with "Программирование успешно завершено." "Отключились."
check "after the run: offline, Прошить disabled" button_is "Прошить" disabled
check "after the run: Подключение again" has_button "Подключение"
check "WM_CLOSE closes the window" close_window
check "and ends the program" ends_within 20
devsim_stop
check "the board's flash holds the image" flash_holds "$WORK/image.bin" "$WORK/flash.bin"
check "the board got its start byte" grep -qx "start bytes: 1" "$DEVSIM_LOG"

# --- a fresh board on the same COM7 for the setup dialog and the runs that do not finish.
devsim_start "$WORK/board7"
check "the window starts again" start_window

# The setup dialog lists the ports the system reports; Cancel stores the settings as they
# were, so the machine's key, emptied here, is written again.
wine_run reg delete "$MACHINE_KEY" /va /f </dev/null >/dev/null 2>&1
port_list_has() {
  probe items Setup ComboBox '#1' >"$WORK/ports" && grep -qx "$1" "$WORK/ports" && return 0
  echo "  the port list:"
  sed 's/^/    /' "$WORK/ports"
  return 1
}
stored() {  # NAME DATA: the machine's key holds the text value
  wine_run reg query "$MACHINE_KEY" /v "$1" </dev/null 2>/dev/null | tr -d '\r' | grep -qE "^ +$1 +REG_SZ +$2\$" && return 0
  echo "  $MACHINE_KEY:"
  wine_run reg query "$MACHINE_KEY" </dev/null 2>&1 | tr -d '\r' | sed 's/^/    /'
  return 1
}
click "Настройки"
check "Настройки: the Setup dialog opens" probe wait Setup 15
check "Setup: the port list has the mapped COM7" port_list_has COM7
reset_list() {  # the last list: the board's reset, "Нет" shown
  probe items Setup ComboBox '#7' >"$WORK/resets" &&
    [ "$(tr -d '\r' <"$WORK/resets" | paste -sd '|')" = "Нет|DTR|RTS|DTR и RTS" ] && return 0
  echo "  the reset list:"
  sed 's/^/    /' "$WORK/resets"
  return 1
}
check "Setup: the reset list Сброс has its four items" reset_list
xdotool key Escape
check "Setup: Escape closes it" probe gone Setup 10
check "Cancel stores the settings: Port COM7" stored Port COM7
check "Cancel stores the settings: BaudRate 115200" stored BaudRate 115200
check "Cancel stores the settings: Reset None, after the others" stored Reset None

# A stop after some blocks: the run is broken off, the port closed, the window offline.
stop_mid_run() {
  gauge_moves 60 && click "Остановить"
}
check "second run: connected" connect
check "second run: the image chosen" program
check "Остановить after some blocks" stop_mid_run
check "the stop: the run is broken off, then disconnected" log_last_is "Отключились." 30
check "the stop: the log's last lines" log_ends_with "Программирование прервано" "Отключились."
check "the stop: the gauge back at 0%" text_is "the gauge" "0%" "$(gauge)"
check "the stop: offline, Прошить disabled" button_is "Прошить" disabled
check "the stop: Подключение enabled" button_is "Подключение" enabled

# A stop in the device's 12 s pause ends the run there: the device is never started, and the
# window is idle only once the run has ended (the last check of this board: no start byte).
check "pause run: connected" connect
check "pause run: the image chosen" program
check "pause run: the last block written" gauge_reaches "100%" 120
check "Остановить in the pause" click "Остановить"
check "the stop in the pause: the run ends at once, then disconnects" log_last_is "Отключились." 5
check "the stop in the pause: the log says the device was not started" \
  log_ends_with "Программирование прервано" \
  "Остановлено в паузе: образ записан, устройство не запущено (стартовый байт не послан)." "Отключились."
check "the stop in the pause: offline, Прошить disabled" button_is "Прошить" disabled

# Closing during a run stops it, lets the port go at once and ends the program. (The goal is
# 0.3 s; a busy machine is given a second. Hiding the window first cost 2.1 s under Wine.)
check "third run: connected" connect
check "third run: the image chosen" program
check "third run: blocks being written" gauge_moves 60
released_soon() {  # MS: the port let go within a second
  [ -n "$1" ] && [ "$1" -le 1000 ] && return 0
  echo "  the port was let go after ${1:-no} ms"
  return 1
}
check "WM_CLOSE mid-run: the port let go within a second" released_soon "$(probe port-free 7 20 "$TITLE")"
check "WM_CLOSE mid-run: the window goes" probe gone "$TITLE" 20
check "and ends the program" ends_within 30

# Closed while the setup dialog is open: the dialog stays until the operator leaves it, then
# the program ends.
check "the window starts a third time" start_window
click "Настройки"
check "Setup open again" probe wait Setup 15
probe close "$TITLE"
check "WM_CLOSE with Setup open: the window goes" probe gone "$TITLE" 10
check "WM_CLOSE with Setup open: the dialog stays" probe wait Setup 0
# With the main window hidden the X server's input focus falls back to the pointer's root,
# and with no window manager to hand it on, keys reach the window under the pointer. An
# operator's pointer would be on the dialog in front of him.
read -r x y < <(probe center Setup Button Cancel)
xdotool mousemove "$x" "$y"
xdotool key Escape
check "Escape then closes it" probe gone Setup 10
check "and the program ends" ends_within 20
devsim_stop
check "the runs broken off: the board never got a start byte" grep -qx "start bytes: 0" "$DEVSIM_LOG"

# --- a stop while flow control holds the write: the board sends XOFF and never XON.
wine_run reg add "$USER_KEY" /v FlowControl /t REG_SZ /d Software /f </dev/null >/dev/null
devsim_start "$WORK/board7" --fault 0x3D000:1=early,0,0x13
# A stop click while COM7 is held: the milliseconds from the click to the port's release.
stop_release_ms() {
  local x y clicked freed
  probe port-free 7 30 >"$WORK/freed" &
  local waiter=$!
  sleep 1
  read -r x y < <(probe center "$TITLE" Button "Остановить") || { kill "$waiter"; show_window; return 1; }
  clicked=$(date +%s%3N)
  xdotool mousemove "$x" "$y" click 1
  wait "$waiter" && freed=$(cat "$WORK/freed") && echo $((freed - clicked))
}
check "held write: the window starts" start_window
check "held write: connected" connect
check "held write: the image chosen" program
check "held write: some blocks written before the XOFF" gauge_moves 60
sleep 2
check "held write: Остановить lets the port go within a second" released_soon "$(stop_release_ms)"
check "held write: the log's last lines" log_ends_with "Программирование прервано" "Отключились."
check "held write: WM_CLOSE ends the program" close_window
ends_within 20 >/dev/null
devsim_stop
wine_run reg add "$USER_KEY" /v FlowControl /t REG_SZ /d None /f </dev/null >/dev/null

# --- closed during the final pause: the pause keeps to its 12 s, the start byte goes out,
# then the program ends. A tap on the line between COM7 and the board times the pause from
# the last packet's last byte to the start byte.
"$M256_HOST_BIN/devsim" --flash-out "$WORK/pause-flash.bin" >"$WORK/pause-board.log" 2>&1 &
PAUSE_BOARD_PID=$!
for _ in $(seq 1 100); do
  pause_pty=$(sed -n 's/^devsim: port \(\/dev\/[^ ]*\).*/\1/p' "$WORK/pause-board.log")
  [ -n "$pause_pty" ] && break
  sleep 0.05
done
python3 "$M256_SOURCE/tests/windows/line_tap.py" "$pause_pty" "$WORK/board7" "$WORK/pauses" &
TAP_PID=$!
for _ in $(seq 1 100); do
  [ -L "$WORK/board7" ] && break
  sleep 0.05
done
pause_kept() {
  local ms
  ms=$(head -n 1 "$WORK/pauses" 2>/dev/null)
  # 12 s and what its twelve event points and the last reply take; a stretched pause is a
  # whole second or two longer.
  [ -n "$ms" ] && [ "$ms" -ge 11950 ] && [ "$ms" -le 12700 ] && return 0
  echo "  the pause lasted ${ms:-no} ms"
  return 1
}
check "closed in the pause: the window starts" start_window
check "closed in the pause: connected" connect
check "closed in the pause: the image chosen" program
check "closed in the pause: every block written" gauge_reaches "100%" 120
probe close "$TITLE"
check "closed in the pause: the program ends" ends_within 40
check "closed in the pause: the pause kept to its 12 s" pause_kept
m256_stop_wineserver
kill "$TAP_PID" "$PAUSE_BOARD_PID" 2>/dev/null
wait "$TAP_PID" "$PAUSE_BOARD_PID" 2>/dev/null
TAP_PID="" PAUSE_BOARD_PID=""
m256_start_wineserver
check "closed in the pause: the board got its start byte" grep -qx "start bytes: 1" "$WORK/pause-board.log"

# --- a board behind ser2net on 127.0.0.1, the stored "Port" its RFC 2217 address: a whole run.
net_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
net_url="rfc2217://127.0.0.1:$net_port"
devsim_start "$WORK/net-board" --flash-out "$WORK/net-flash.bin"
printf 'connection: &board\n  accepter: telnet(rfc2217),tcp,127.0.0.1,%s\n  connector: serialdev,%s,115200n81,local\n' \
  "$net_port" "$(readlink "$WORK/net-board")" >"$WORK/ser2net.yaml"
ser2net -n -c "$WORK/ser2net.yaml" >"$WORK/ser2net.log" 2>&1 &
SER2NET_PID=$!
for _ in $(seq 1 100); do
  grep -q "$(printf '0100007F:%04X [0-9A-F:]* 0A' "$net_port")" /proc/net/tcp && break
  sleep 0.05
done
wine_run reg add "$USER_KEY" /v Port /t REG_SZ /d "$net_url" /f </dev/null >/dev/null
net_connect() {
  click "Подключение" && log_last_is "Подключились к $net_url." 15
}
check "network port: the window starts" start_window
check "network port: Подключение connects to $net_url" net_connect
check "network port: the image chosen" program
check "network port: the gauge reaches 100%" gauge_reaches "100%" 120
check "network port: the run ends with the verdict, then the disconnect" log_last_is "Отключились." 40
check "network port: the log's last lines: success, disconnected" \
  log_ends_with "Программирование успешно завершено." "Отключились."
check "network port: WM_CLOSE ends the program" close_window
ends_within 20 >/dev/null

# The same server never confirms DTR (a pseudo-terminal has no modem lines): with the reset on,
# the run waits for that answer, and Остановить ends the wait and the run at once, with no box.
wine_run reg add "$USER_KEY" /v Reset /t REG_SZ /d DTR /f </dev/null >/dev/null
check "reset wait: the window starts" start_window
check "reset wait: connected" net_connect
check "reset wait: the image chosen" program
check "reset wait: the image is read, the reset waits" log_shows "the log" "Прочитано:" 30
check "Остановить while the reset waits" click "Остановить"
check "the stop in the reset's wait: the run ends at once, then disconnects" log_last_is "Отключились." 3
check "the stop in the reset's wait: the log's last lines" log_ends_with "Программирование прервано" "Отключились."
check "the stop in the reset's wait: no error box" probe gone @#32770 0
check "the stop in the reset's wait: offline, Прошить disabled" button_is "Прошить" disabled
check "reset wait: WM_CLOSE ends the program" close_window
ends_within 20 >/dev/null
wine_run reg delete "$USER_KEY" /v Reset /f </dev/null >/dev/null 2>&1
kill "$SER2NET_PID" 2>/dev/null
wait "$SER2NET_PID" 2>/dev/null
SER2NET_PID=""
devsim_stop
check "network port: the board's flash holds the image" flash_holds "$WORK/image.bin" "$WORK/net-flash.bin"

finish
