#!/usr/bin/env bash
# hex2bin.exe under Wine: the reference fixtures convert to exactly expected.bin, through a
# path with Cyrillic letters and blanks too, and a faulty or missing source gives the same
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

converts() {
  local fixture=$1 folder=$2
  mkdir -p "$folder"
  cp "$fixtures/$fixture/input.hex" "$folder/прошивка $fixture.hex"
  same_as_linux 0 "$folder/прошивка $fixture.hex" "$folder/плата $fixture.bin" &&
    cmp "$folder/плата $fixture.bin" "$fixtures/$fixture/expected.bin" &&
    cmp "$folder/плата $fixture.bin" "$folder/плата $fixture.bin.linux"
}

for fixture_dir in "$fixtures"/*/; do
  fixture=$(basename "$fixture_dir")
  [ -f "$fixture_dir/input.hex" ] || continue
  check "converts $fixture" converts "$fixture" "$work/$fixture"
  check "converts $fixture in a Cyrillic folder with a blank" converts "$fixture" "$work/Прошивки $fixture/плата 1"
done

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
