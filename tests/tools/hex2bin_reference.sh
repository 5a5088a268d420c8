#!/usr/bin/env bash
# The converter beside the reference tools themselves, on the committed fixtures: what
# avr-objcopy makes of the ELF without the sections that are not for flash, and what
# srec_cat makes of each S-record file filled with 0xFF, must be the converter's output
# byte for byte. (The fixtures' expected.bin were made so; this sees the tools agree today.)
#   hex2bin_reference.sh HEX2BIN FIXTURES
set -euo pipefail
hex2bin="$1"
fixtures="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

avr-objcopy -O binary -R .eeprom -R .fuse -R .lock -R .signature "$fixtures/avr/firmware.elf" "$work/objcopy.bin"
"$hex2bin" "$fixtures/avr/firmware.elf" "$work/elf.bin" >/dev/null
cmp "$work/objcopy.bin" "$work/elf.bin"

for s in avr/firmware.srec avr/firmware.s19 gaps/input.s37; do
  "$hex2bin" "$fixtures/$s" "$work/ours.bin" >/dev/null
  srec_cat "$fixtures/$s" -Motorola -fill 0xFF 0 "$(stat -c %s "$work/ours.bin")" \
    -o "$work/srec_cat.bin" -Binary 2>/dev/null
  cmp "$work/srec_cat.bin" "$work/ours.bin"
done
echo "hex2bin.exe agrees with avr-objcopy and srec_cat"
