#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "tools/hex2bin/sparse_image.h"

namespace hex2bin {

// The flash of the device the images are for; ELF contents for it lie below this.
inline constexpr std::uint32_t kFlashSize = 0x40000;

// A fault in an ELF file: the byte of the file where the faulty field or table is, and
// what is wrong there.
struct ElfError {
  std::size_t offset;
  std::string what;
};

// Whether the bytes begin with the ELF magic, 0x7F "ELF".
bool IsElf(std::string_view bytes);

// Reads a linked AVR program (32-bit, little-endian, machine AVR) into `image`: the bytes
// of every loadable segment (every allocated section with contents when there are no
// segments) at its load address, which for initialised data is in flash after the code.
// What the toolchain places at its own addresses for EEPROM (0x810000), fuses, lock bits and
// signatures is not for flash: it is left out, and `left_out` then says what, in words.
// Refuses another class, byte order or machine, an object that is not linked, tables or
// contents past the file's end, contents that overlap, flash contents or an entry past
// the flash, and a file with nothing for flash. The image refers to the segments' bytes in
// `bytes` instead of copying them (a third of a conversion's time went to that copy), so
// `bytes` must outlive it.
std::optional<ElfError> ReadElf(std::string_view bytes, SparseImage& image, std::string& left_out);

}  // namespace hex2bin
