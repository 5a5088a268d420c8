#!/usr/bin/env bash
# Every Windows program needs no DLL beyond Windows' own: its import table names only
# KERNEL32, ADVAPI32, SETUPAPI, USER32, the sockets (WS2_32) and the C runtime (msvcrt,
# api-ms-win-crt-*); the window, m256prog.exe, also the drawing, the common controls and dialogs, and the shell's
# Documents folder (GDI32, COMCTL32, COMDLG32, SHELL32, OLE32); the installer test's
# shortcut reader, shortcut_info.exe, COM (OLE32); the command line, m256prog-cli.exe, the
# ODBC driver manager (ODBC32) for --database.
source "$(dirname "$0")/lib.sh"

only_system_dlls() {
  local program=$1 dlls bad allowed='kernel32|advapi32|setupapi|user32|ws2_32|msvcrt|api-ms-win-crt-[a-z0-9-]+'
  [ "$(basename "$program")" = m256prog.exe ] && allowed+='|gdi32|comctl32|comdlg32|shell32|ole32'
  [ "$(basename "$program")" = shortcut_info.exe ] && allowed+='|ole32'
  [ "$(basename "$program")" = m256prog-cli.exe ] && allowed+='|odbc32'
  dlls=$(x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p')
  [ -n "$dlls" ] || { echo "  no import table read"; return 1; }
  bad=$(echo "$dlls" | grep -viE "^($allowed)\\.dll\$")
  [ -z "$bad" ] || { echo "  imports: $bad"; return 1; }
}

shopt -s nullglob
programs=("$M256_WIN_BIN"/*.exe)
for program in "${programs[@]}"; do
  case $(basename "$program") in *_tests.exe) continue ;; esac
  check "imports of $(basename "$program")" only_system_dlls "$program"
done
check "hex2bin.exe is built" test -f "$M256_WIN_BIN/hex2bin.exe"
check "m256prog.exe is built" test -f "$M256_WIN_BIN/m256prog.exe"
finish
