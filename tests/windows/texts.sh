#!/usr/bin/env bash
# m256prog-cli.exe speaks of the system it runs on: --help names COM ports, the registry key,
# NUL and Ctrl+C, and NUL works; stored settings of the wrong type end the command; a "\\?\"
# path and one past 260 characters load; a path is spelt one way in a message; a port that
# Windows lists but that does not open, and an over-long name, are said to be so; a scratch
# folder a killed run left goes at the next start. No board is needed: every run ends at the
# port (COM9 is mapped to nothing), after the image was loaded.
source "$M256_SOURCE/tests/windows/lib.sh"

WORK=$(mktemp -d)
CLI="$M256_WIN_BIN/m256prog-cli.exe"
cleanup() {
  wine_run reg delete 'HKLM\Software\Pelvorinth' /f >/dev/null 2>&1
  wine_run reg delete 'HKCU\Software\Pelvorinth' /f >/dev/null 2>&1
  com_unmap 7
  rm -rf "$WORK"
}
trap cleanup EXIT
head -c 200000 /dev/urandom >"$WORK/image.bin"

winpath() { printf 'Z:%s' "${1//\//\\}"; }
# Runs the program with standard input closed; its status in RUN_STATUS, the output without
# Wine's CR ends in $WORK/out and $WORK/err.
run_cli() {
  wine_run "$CLI" "$@" </dev/null >"$WORK/out" 2>"$WORK/err"
  RUN_STATUS=$?
  tr -d '\r' <"$WORK/out" >"$WORK/out.txt"
  tr -d '\r' <"$WORK/err" >"$WORK/err.txt"
}
says() { grep -qF -- "$1" "$WORK/out.txt" "$WORK/err.txt" || { echo "  no '$1' in:"; cat "$WORK/out.txt" "$WORK/err.txt"; return 1; }; }
not_says() { ! grep -qF -- "$1" "$WORK/out.txt" "$WORK/err.txt" || { echo "  '$1' in:"; cat "$WORK/out.txt" "$WORK/err.txt"; return 1; }; }

# --- --help names this system's things, none of Linux's.
run_cli --help
check "help: COM ports" says "COM5 (COM1 to COM256)"
check "help: the registry key" says 'HKEY_LOCAL_MACHINE\Software\Pelvorinth\ComPort1'
check "help: NUL for the defaults" says "NUL: the defaults"
check "help: Ctrl+C and Ctrl+Break" says "Ctrl+C, Ctrl+Break"
for linux in ttyUSB0 /dev/null .config SIGTERM SIGHUP; do
  check "help: no $linux" not_says "$linux"
done

# --- --settings NUL: the defaults, the run goes on to the port.
run_cli --settings NUL -p COM9 "$(winpath "$WORK/image.bin")"
check "--settings NUL: exit 3 at the port" test "$RUN_STATUS" -eq 3
check "--settings NUL: the image was read" says "Прочитано: 200000 байт"

# --- stored values of the wrong type: the key, the value and the type are named, exit 64;
# every value on the line: the run goes on.
machine='HKLM\Software\Pelvorinth\ComPort1'
user='HKCU\Software\Pelvorinth\ComPort1'
wine_run reg add "$machine" /v Port /t REG_DWORD /d 5 /f >/dev/null
run_cli -p COM9 "$(winpath "$WORK/image.bin")"
check "Port a REG_DWORD: exit 64" test "$RUN_STATUS" -eq 64
check "Port a REG_DWORD: named" says 'the stored settings cannot be used: HKEY_LOCAL_MACHINE\Software\Pelvorinth\ComPort1: the value "Port" is a REG_DWORD, not text (REG_SZ)'
check "Port a REG_DWORD: no port opened" not_says "Unable to open com port"
wine_run reg add "$user" /v Port /t REG_MULTI_SZ /d 'COM9\0COM1' /f >/dev/null
run_cli --timeout 5 "$(winpath "$WORK/image.bin")"  # bounded: a load that fell back to COM1 would run on it
check "Port a REG_MULTI_SZ under the user's key: exit 64" test "$RUN_STATUS" -eq 64
check "Port a REG_MULTI_SZ: the user's key named" says 'HKEY_CURRENT_USER\Software\Pelvorinth\ComPort1: the value "Port" is a REG_MULTI_SZ'
check "Port a REG_MULTI_SZ: nothing programmed" not_says "CRC=0x"
run_cli -p COM9 -b 115200 --data-bits 8 --stop-bits 1 --parity none --flow none --reset none "$(winpath "$WORK/image.bin")"
check "every value on the line: exit 3 at the port" test "$RUN_STATUS" -eq 3
check "every value on the line: the stored ones are said to be unused" says "the stored settings are not used"
wine_run reg delete 'HKLM\Software\Pelvorinth' /f >/dev/null 2>&1
wine_run reg delete 'HKCU\Software\Pelvorinth' /f >/dev/null 2>&1

# --- a "\\?\" path is kept as given, and a path past 260 characters loads either way.
run_cli --settings NUL -p COM9 "\\\\?\\$(winpath "$WORK/image.bin")"
check '\\?\ path: the image was read' says "Прочитано: 200000 байт"
deep="$WORK"
for part in a b c d e f; do deep="$deep/$(printf "$part%.0s" $(seq 1 50))"; done
mkdir -p "$deep"
cp "$WORK/image.bin" "$deep/image.bin"
check "the long path is past 260 characters" test "$(winpath "$deep/image.bin" | wc -c)" -gt 260
run_cli --settings NUL -p COM9 "$(winpath "$deep/image.bin")"
check "path past 260: the image was read" says "Прочитано: 200000 байт"
run_cli --settings NUL -p COM9 "\\\\?\\$(winpath "$deep/image.bin")"
check 'path past 260 as \\?\ path: the image was read' says "Прочитано: 200000 байт"
for program in m256prog-cli.exe m256prog.exe hex2bin.exe; do
  check "$program is long path aware" grep -q longPathAware "$M256_WIN_BIN/$program"
done

# --- one spelling of a path: the converter beside a program that has none, "\" throughout.
mkdir -p "$WORK/alone"
cp "$CLI" "$WORK/alone/"
printf ':00000001FF\r\n' >"$WORK/image.hex"
wine_run "$WORK/alone/m256prog-cli.exe" --settings NUL -p COM9 "$(winpath "$WORK/image.hex")" </dev/null \
  >"$WORK/out" 2>"$WORK/err"
tr -d '\r' <"$WORK/out" >"$WORK/out.txt"
tr -d '\r' <"$WORK/err" >"$WORK/err.txt"
check "missing converter: its path said" says "cannot start hex2bin.exe $(winpath "$WORK/alone/hex2bin.exe")"
check "missing converter: no '/' in the path" bash -c "! grep 'cannot start' '$WORK/out.txt' '$WORK/err.txt' | grep -q '/hex2bin'"

# --- a port Windows lists that does not open as one, and a name far too long for a port.
: >"$WORK/not a tty"
com_map 7 "$WORK/not a tty"
run_cli --settings NUL -p COM7 "$(winpath "$WORK/image.bin")"
check "listed port that does not open: exit 3" test "$RUN_STATUS" -eq 3
check "listed port that does not open: said" says "COM7 is listed among the serial ports, but it does not open as one"
check "listed port that does not open: not 'not a COM port'" not_says "is not a COM port"
run_cli --settings NUL -p "COM$(printf '9%.0s' $(seq 1 300))" "$(winpath "$WORK/image.bin")"
check "over-long port name: said" says "The port's name is 303 characters long"

# --- the scratch folder of a run whose process is gone goes at the next start; one whose
# name says nothing of its process stays.
temp=$(winepath -u "$(wine_run cmd /c echo %TEMP% </dev/null | tr -d '\r')" 2>/dev/null)
mkdir -p "$temp/m256prog-99999996-123456" "$temp/m256prog-keep"
: >"$temp/m256prog-99999996-123456/image.bin"
run_cli --settings NUL -p COM9 "$(winpath "$WORK/image.bin")"
check "leftover of a gone process removed" test ! -e "$temp/m256prog-99999996-123456"
check "a folder without a process id kept" test -d "$temp/m256prog-keep"
rmdir "$temp/m256prog-keep"
finish
