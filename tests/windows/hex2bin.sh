#!/usr/bin/env bash
# hex2bin.exe under Wine: the reference fixtures (Intel HEX, S-record, ELF, and HEX saved as
# UTF-16) convert to exactly expected.bin, through a path with Cyrillic letters and blanks
# too, and a faulty or missing source, or a target that is the source, gives the same
# message and exit status as the Linux converter.
source "$(dirname "$0")/lib.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fixtures="$M256_SOURCE/tests/tools/hex2bin_fixtures"

# Runs both converters on SOURCE TARGET (each its own target); their output and status
# must agree, and the Windows one must end with status WANT.
same_as_linux() {
  local want=$1 source=$2 target=$3
  local linux windows linux_status windows_status
  linux=$("$M256_HOST_BIN/hex2bin.exe" "$source" "$target.linux")
  linux_status=$?
  windows=$(wine_run "$M256_WIN_BIN/hex2bin.exe" "Z:$source" "Z:$target")
  windows_status=$?
  windows=${windows//.linux/}
  linux=${linux//.linux/}
  [ "$windows_status" -eq "$want" ] && [ "$windows_status" -eq "$linux_status" ] &&
    [ "$windows" = "$linux" ] || {
    echo "  linux ($linux_status): $linux"
    echo "  windows ($windows_status): $windows"
    return 1
  }
}

# FIXTURE FILE FOLDER: the fixture's FILE, copied into FOLDER, converts to its expected.bin.
converts() {
  local fixture=$1 file=$2 folder=$3
  mkdir -p "$folder"
  cp "$fixtures/$fixture/$file" "$folder/прошивка $file"
  same_as_linux 0 "$folder/прошивка $file" "$folder/плата $fixture.bin" &&
    cmp "$folder/плата $fixture.bin" "$fixtures/$fixture/expected.bin" &&
    cmp "$folder/плата $fixture.bin" "$folder/плата $fixture.bin.linux"
}

for input in small/input.hex over64k/input.hex gaps/input.hex gaps/input.s37 avr/firmware.elf \
             avr/firmware.srec avr/firmware.s19; do
  fixture=${input%%/*} file=${input#*/}
  check "converts $input" converts "$fixture" "$file" "$work/$fixture $file"
  check "converts $input in a Cyrillic folder with a blank" converts "$fixture" "$file" "$work/Прошивки $fixture $file/плата 1"
done

mkdir -p "$work/utf16"
iconv -f ASCII -t UTF-16 "$fixtures/small/input.hex" >"$work/utf16/fw.hex"  # with a byte order mark
check "HEX saved as UTF-16 converts as on Linux" same_as_linux 0 "$work/utf16/fw.hex" "$work/utf16/fw.bin"
check "HEX saved as UTF-16 gives the image" cmp "$work/utf16/fw.bin" "$fixtures/small/expected.bin"
iconv -f ASCII -t UTF-32 "$fixtures/small/input.hex" >"$work/utf16/fw32.hex"
check "HEX saved as UTF-32 refused as on Linux" same_as_linux 1 "$work/utf16/fw32.hex" "$work/utf16/fw32.bin"
# Both converters are given the source as the target, the Windows one under another spelling.
refuses_its_source() {
  local linux windows
  linux=$("$M256_HOST_BIN/hex2bin.exe" "$1" "$1")
  [ $? -eq 1 ] || return 1
  windows=$(wine_run "$M256_WIN_BIN/hex2bin.exe" "Z:$1" "Z:$(dirname "$1")/./$(basename "$1")")
  [ $? -eq 1 ] && [ "$windows" = "$linux" ] || { echo "  linux: $linux"; echo "  windows: $windows"; return 1; }
}
check "target that is the source refused as on Linux" refuses_its_source "$work/utf16/fw.hex"
check "the source is left as it was" cmp "$work/utf16/fw.hex" <(iconv -f ASCII -t UTF-16 "$fixtures/small/input.hex")

# Images picked by mistake: refused (or, srec_cat's default form, converted) as on Linux.
mistakes="$fixtures/mistakes"
for bad in atmega1280.elf signature.elf eeprom.hex utf16le.hex; do
  check "$bad refused as on Linux" same_as_linux 1 "$mistakes/$bad" "$work/$bad.bin"
done
check "srec_cat's default S1 and S2 records as on Linux" same_as_linux 0 "$mistakes/default.srec" "$work/default.bin"
check "srec_cat's default form gives the image" cmp "$work/default.bin" "$mistakes/default.bin"
# A device is written into, never replaced by a file.
check "NUL as the target takes the image" bash -c '
  out=$(wine "$M256_WIN_BIN/hex2bin.exe" "Z:$1" NUL); [ $? -eq 0 ] && [ "$out" = "hex2bin: wrote 4000 bytes to NUL" ]' _ \
  "$fixtures/small/input.hex"

printf ':0100000055AB\r\n:00000001FF\r\n' >"$work/bad.hex"
check "bad checksum as on Linux" same_as_linux 1 "$work/bad.hex" "$work/bad.bin"
check "bad source leaves no target" test ! -e "$work/bad.bin"
check "missing source as on Linux" same_as_linux 1 "$work/none.hex" "$work/none.bin"
check "folder as target as on Linux" bash -c 'mkdir -p "$1/taken.bin" "$1/taken.bin.linux"' _ "$work"
check "target that is a folder as on Linux" same_as_linux 1 "$fixtures/small/input.hex" "$work/taken.bin"
check "usage as on Linux" bash -c '
  [ "$(wine "$M256_WIN_BIN/hex2bin.exe" only.hex)" = "$("$M256_HOST_BIN/hex2bin.exe" only.hex)" ]
  wine "$M256_WIN_BIN/hex2bin.exe" only.hex >/dev/null; [ $? -eq 2 ]'
finish
