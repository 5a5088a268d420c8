#!/usr/bin/env bash
# Regenerates the converter's golden fixtures: one folder per case, each with its inputs and
# expected.bin, made only by the reference tools (GNU objcopy, srec_cat, and the AVR
# toolchain: avr-gcc, avr-objcopy). The data bytes come from a fixed-seed generator, so
# running this again gives the same files.
#
#   small    4000 bytes, objcopy (16-byte records, CR LF, no address records)
#   over64k  71687 bytes, objcopy (type 02 records past 64 KiB)
#   gaps     three pieces with 0xFF gaps, the last across 128 KiB, srec_cat (32-byte
#            records, LF, type 04 records); expected.bin is checked against objcopy too;
#            input.s37 is the same as S-records with 32-bit addresses (srec_cat)
#   avr      firmware.c built for the device: code, initialised data, a flash table,
#            EEPROM, fuses, lock bits and signature. firmware.elf as avr-gcc links it;
#            expected.bin from avr-objcopy -O binary without the sections not for flash;
#            firmware.srec (S2/S8, avr-objcopy) and firmware.s19 (S0/S1/S5/S9, srec_cat)
#            of the same flash image, each checked to give expected.bin through srec_cat
#   mistakes images an engineer may pick by mistake, each built by the toolchain:
#            boot.elf (linked at 0x3E000, the bootloader's area), past_app.elf (main and
#            the initialised data past 0x3DFFF), over_checksum.elf (a function over
#            0x3DFF0-0x3E00F), serial.elf (a 4-byte serial_number placeholder of 0xFF in a
#            114 KiB image), signature.elf (avr6 with the signature 1E 97 03),
#            atmega1280.elf (avr/firmware.c built for avr51), eeprom.hex (avr-objcopy -j
#            .eeprom), whole.hex (avr-objcopy -O ihex of avr/firmware.elf: EEPROM, fuses,
#            lock bits and signature at 0x810000 and up), default.srec (srec_cat's default S1 and S2 records of
#            default.bin, 110000 bytes) and utf16le.hex (iconv -t UTF-16LE, no mark)
set -euo pipefail
cd "$(dirname "$0")"
export LC_ALL=C
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Writes COUNT pseudo-random bytes from SEED (MINSTD: every product stays exact in awk).
random_bytes() {
  awk -v seed="$1" -v n="$2" \
    'BEGIN { x = seed; for (i = 0; i < n; i++) { x = (x * 48271) % 2147483647; printf "%c", x % 256 } }'
}

make_from_binary() {  # CASE SEED COUNT
  mkdir -p "$1"
  random_bytes "$2" "$3" > "$1/expected.bin"
  objcopy -I binary -O ihex "$1/expected.bin" "$1/input.hex"
}

make_from_binary small 1 4000
make_from_binary over64k 2 71687

mkdir -p gaps
random_bytes 3 300 > "$work/a.bin"
random_bytes 4 500 > "$work/b.bin"
random_bytes 5 40 > "$work/c.bin"
srec_cat "$work/a.bin" -Binary \
         "$work/b.bin" -Binary -offset 0x1F00 \
         "$work/c.bin" -Binary -offset 0x1FFF0 \
         -o gaps/input.hex -Intel
srec_cat gaps/input.hex -Intel -fill 0xFF 0 0x20018 -o gaps/expected.bin -Binary
objcopy -I ihex -O binary --gap-fill 0xFF gaps/input.hex "$work/objcopy.bin"
cmp gaps/expected.bin "$work/objcopy.bin"

srec_cat gaps/input.hex -Intel -o gaps/input.s37 -Motorola -address-length=4
srec_cat gaps/input.s37 -Motorola -fill 0xFF 0 0x20018 -o "$work/s37.bin" -Binary
cmp gaps/expected.bin "$work/s37.bin"

# Built in the fixture's own folder under a fixed name, so the ELF holds no path of this
# machine but the source's.
(cd avr && avr-gcc -mmcu=atmega2560 -Os -o firmware.elf firmware.c)
not_flash=(-R .eeprom -R .fuse -R .lock -R .signature)
avr-objcopy -O binary "${not_flash[@]}" avr/firmware.elf avr/expected.bin
avr-objcopy -O srec "${not_flash[@]}" avr/firmware.elf avr/firmware.srec
end=$(stat -c %s avr/expected.bin)
srec_cat avr/expected.bin -Binary -o avr/firmware.s19 -Motorola -address-length=2 -header firmware
for s in firmware.srec firmware.s19; do
  srec_cat "avr/$s" -Motorola -fill 0xFF 0 "$end" -o "$work/avr.bin" -Binary
  cmp avr/expected.bin "$work/avr.bin"
done

(cd mistakes &&
  avr-gcc -mmcu=atmega2560 -Os -Wl,--section-start=.text=0x3E000 -o boot.elf boot.c &&
  avr-gcc -mmcu=atmega2560 -Os -o past_app.elf big.c &&
  avr-gcc -mmcu=atmega2560 -Os -DSERIAL_ONLY -o serial.elf big.c &&
  avr-gcc -mmcu=atmega2560 -Os -Wl,--section-start=.across=0x3DFF0 -o over_checksum.elf over_checksum.c &&
  avr-gcc -mmcu=atmega2560 -Os -o signature.elf signature.c &&
  cp ../avr/firmware.c "$work/firmware.c" &&
  avr-gcc -mmcu=atmega1280 -Os -o atmega1280.elf "$work/firmware.c")
avr-objcopy -j .eeprom -O ihex avr/firmware.elf mistakes/eeprom.hex
avr-objcopy -O ihex avr/firmware.elf mistakes/whole.hex
random_bytes 6 110000 > mistakes/default.bin
srec_cat mistakes/default.bin -Binary -o mistakes/default.srec -Motorola
grep -q '^S2' mistakes/default.srec && grep -q '^S1' mistakes/default.srec
iconv -f ASCII -t UTF-16LE small/input.hex > mistakes/utf16le.hex

chmod -x avr/firmware.elf avr/firmware.srec avr/expected.bin mistakes/*.elf
echo "fixtures written to $(pwd)"
