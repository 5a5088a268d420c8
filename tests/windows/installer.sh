#!/usr/bin/env bash
# The installer build-win/m256prog-<version>-win64-setup.exe, silently in and out of the Wine
# prefix: every file lands in C:\Program Files\m256prog with the Uninstall key of Apps &
# features, the Start menu entry starts the window with --from-menu from the install folder
# (and the window comes up when started that way), and the uninstaller takes away the files,
# the folder, the entry and the key while the port settings stay.
source "$(dirname "$0")/lib.sh"

# Wine's helper that copies every new shell link into the desktop's own menu would write
# into the home folder of whoever runs the test.
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=d"

version=$(sed -n 's/^project(m256prog .*VERSION \([0-9.]*\)).*/\1/p' "$M256_SOURCE/CMakeLists.txt")
setup="$M256_SOURCE/build-win/m256prog-$version-win64-setup.exe"
[ -f "$setup" ] || { echo "FAIL no $setup (cpack in build-win makes it)"; exit 1; }

folder="$WINEPREFIX/drive_c/Program Files/m256prog"
entry="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Программатор для Mega256.lnk"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\m256prog'
settings_keys=('HKLM\Software\Pelvorinth\ComPort1' 'HKCU\Software\Pelvorinth\ComPort1')
title="Программатор для Mega256 V1.1"
programs=(m256prog-cli.exe hex2bin.exe)
window=no
[ -f "$M256_WIN_BIN/m256prog.exe" ] && { window=yes; programs=(m256prog.exe "${programs[@]}"); }

run() { wine_run "$@" </dev/null | tr -d '\r'; }

# What a run left behind goes, so that the next one starts from a prefix without the program.
forget() {
  rm -rf "$folder" "$entry"
  wine_run reg delete "$uninstall_key" /f >/dev/null 2>&1
  wine_run reg delete 'HKLM\Software\Pelvorinth' /f >/dev/null 2>&1
  wine_run reg delete 'HKCU\Software\Pelvorinth' /f >/dev/null 2>&1
  return 0
}
trap forget EXIT
forget

wine_run "$setup" /S </dev/null >/dev/null 2>&1
check "setup.exe /S ends with status 0" test "$?" -eq 0

installed_right() {
  local file missing=0
  for file in "${programs[@]}" README.md Uninstall.exe; do
    [ -f "$folder/$file" ] || { echo "  no $file in $folder"; missing=1; }
  done
  cmp -s "$M256_SOURCE/README.md" "$folder/README.md" || { echo "  README.md differs"; missing=1; }
  return "$missing"
}
check "every file in C:\\Program Files\\m256prog" installed_right

registered() {
  local out
  out=$(run reg query "$uninstall_key") || { echo "  no key $uninstall_key"; return 1; }
  grep -qE '^ +DisplayVersion +REG_SZ +'"$version"'$' <<<"$out" &&
    grep -qE '^ +UninstallString +REG_SZ +"C:\\Program Files\\m256prog\\Uninstall.exe"$' <<<"$out" &&
    grep -qE '^ +DisplayName +REG_SZ +.+$' <<<"$out" &&
    grep -qE '^ +EstimatedSize +REG_DWORD +0x[0-9a-f]+$' <<<"$out" || { echo "$out"; return 1; }
}
check "the Uninstall key names the version and the uninstaller" registered

if [ "$window" = yes ]; then
  lnk=$(run "$M256_WIN_BIN/shortcut_info.exe" \
    'C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Программатор для Mega256.lnk')
  entry_right() {
    grep -qxF 'target=C:\Program Files\m256prog\m256prog.exe' <<<"$lnk" &&
      grep -qxF 'arguments=--from-menu' <<<"$lnk" &&
      grep -qxF 'folder=C:\Program Files\m256prog' <<<"$lnk" || { echo "$lnk"; return 1; }
  }
  check "the Start menu entry starts m256prog.exe --from-menu in the install folder" entry_right

  # The entry's command as the Start menu runs it: from its working folder, with its arguments.
  target=$(sed -n 's/^target=//p' <<<"$lnk")
  arguments=$(sed -n 's/^arguments=//p' <<<"$lnk")
  workdir=$(run winepath -u "$(sed -n 's/^folder=//p' <<<"$lnk")")
  window_shows() {
    # xvfb-run gives the command its own display and ends that display with it, so the
    # window is looked for and its program ended inside.
    xvfb-run -a -s '-screen 0 800x600x24' bash -c '
      title=$1 workdir=$2 target=$3; shift 3
      cd "$workdir" || exit 1
      # Wine'"'"'s desktop reaches the display the wineserver'"'"'s first program found: one
      # started with none (the run'"'"'s persistent server) leaves the window nowhere to show.
      wineserver -k 2>/dev/null; wineserver -w 2>/dev/null
      wineserver -p </dev/null >/dev/null 2>&1; wine cmd /c exit </dev/null >/dev/null 2>&1
      wine "$target" "$@" </dev/null >/dev/null 2>&1 &
      pid=$!
      found=1
      for _ in $(seq 1 60); do
        if xdotool search --name "$title" >/dev/null 2>&1; then found=0; break; fi
        kill -0 "$pid" 2>/dev/null || { echo "  the program ended before its window showed"; break; }
        sleep 0.25
      done
      kill "$pid" 2>/dev/null
      wait "$pid" 2>/dev/null
      [ "$found" -eq 0 ] || echo "  no window \"$title\""
      exit "$found"' window_shows "$title" "$workdir" "$target" $arguments
    local shown=$?
    # The later Wine programs have no display: a server of their own without one.
    m256_restart_wineserver
    return "$shown"
  }
  check "the entry's command shows the window \"$title\"" window_shows
else
  echo "skip the Start menu entry and the window: this build has no m256prog.exe (no target m256prog)"
  check "no Start menu entry without the window's program" test ! -e "$entry"
fi

for key in "${settings_keys[@]}"; do
  wine_run reg add "$key" /v Port /t REG_SZ /d COM7 /f >/dev/null
done

# The uninstaller copies itself into the temporary folder, starts the copy and returns at
# once; the copy removes the files and keys and ends a little later. Only its end says the
# uninstall is over: the run's persistent wineserver would outlive it, so the uninstall has a
# server of its own, which ends with its last program, and `wineserver -w` waits for that.
m256_stop_wineserver
wine_run "$folder/Uninstall.exe" /S </dev/null >/dev/null 2>&1
uninstall_status=$?
uninstall_ended() {
  [ "$uninstall_status" -eq 0 ] || { echo "  Uninstall.exe /S ended with $uninstall_status"; return 1; }
  timeout 120 wineserver -w 2>/dev/null && return 0
  echo "  Wine programs still running 120 s after Uninstall.exe /S returned:"
  pgrep -a -f 'Au_\.exe|Uninstall\.exe' | sed 's/^/    /'
  return 1
}
check "Uninstall.exe /S and the copy it starts end within 120 s" uninstall_ended
m256_start_wineserver

# What reg query says of KEY (its status first), for the checks' messages.
query() {
  local out status
  out=$(wine_run reg query "$@" </dev/null 2>&1)
  status=$?
  printf 'status %s\n%s\n' "$status" "$(tr -d '\r' <<<"$out")"
}
uninstalled() {
  local missing=0 out
  [ -e "$folder" ] && { echo "  left in $folder:"; ls -A "$folder"; missing=1; }
  [ -e "$entry" ] && { echo "  left the Start menu entry"; missing=1; }
  out=$(query "$uninstall_key")
  if [ "$(head -n 1 <<<"$out")" = "status 0" ]; then
    echo "  left the key $uninstall_key; reg query:"
    sed 's/^/    /' <<<"$out"
    missing=1
  fi
  return "$missing"
}
check "Uninstall.exe /S removes the folder, the entry and the Uninstall key" uninstalled

settings_stay() {
  local key out missing=0
  for key in "${settings_keys[@]}"; do
    out=$(query "$key" /v Port)
    grep -qE '^ +Port +REG_SZ +COM7$' <<<"$out" && continue
    echo "  no Port COM7 in $key; reg query $key /v Port:"
    sed 's/^/    /' <<<"$out"
    missing=1
  done
  return "$missing"
}
check "the port settings stay, the machine's and the user's" settings_stay

finish
