#!/usr/bin/env bash
# Takes docs/window-windows.png: the real m256prog.exe under Wine on a virtual screen (Xvfb),
# cropped to the window. With no window manager there, Wine draws the title bar itself for
# the picture (the program's AppDefaults "Decorated"=N, removed again afterwards).
#   scripts/window_screenshot_win.sh [OUT.png]   (after building build-win/bin/m256prog.exe)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" = --inside ]; then
  program=$2 out=$3
  # Wine's desktop takes the display of the wineserver's first program: a server already
  # running without one (a test run's) would leave the window nowhere to show.
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  wine "$program" </dev/null >/dev/null 2>&1 &
  pid=$!
  trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT
  window=""
  for _ in $(seq 1 120); do
    window=$(xdotool search --name 'Программатор для Mega256' 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && break
    sleep 0.25
  done
  [ -n "$window" ] || { echo "the window did not appear" >&2; exit 1; }
  sleep 1.5  # its first paint
  eval "$(xdotool getwindowgeometry --shell "$window")"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out"
  echo "wrote $out (${WIDTH}x${HEIGHT})"
  exit 0
fi

out=${1:-$root/docs/window-windows.png}
program=${M256_WIN_BIN:-$root/build-win/bin}/m256prog.exe
[ -f "$program" ] || { echo "no $program: build the target m256prog of build-win first" >&2; exit 1; }
export WINEPREFIX=${WINEPREFIX:-$root/build-win/wineprefix} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wine wineboot -i >/dev/null 2>&1
  wineserver -w
fi
key='HKCU\Software\Wine\AppDefaults\m256prog.exe\X11 Driver'
wine reg add "$key" /v Decorated /t REG_SZ /d N /f >/dev/null
trap 'wine reg delete "$key" /v Decorated /f >/dev/null 2>&1 || true' EXIT
xvfb-run -a -s '-screen 0 800x600x24' bash "$0" --inside "$program" "$out"
# The server that knew that display goes with it.
wineserver -k 2>/dev/null || true
