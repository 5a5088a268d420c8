#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/hex2bin/memory_map.h"
#include "tools/hex2bin/sparse_image.h"

namespace hex2bin {


// A fault in an ELF file: the byte of the file where the faulty field or table is, and
// what is wrong there; or, when `unreadable`, that the file could not be read, `what`
// saying why ("cannot read (...)") and `offset` meaning nothing.
struct ElfError {
  std::size_t offset;
  std::string what;
  bool unreadable = false;
};

// The file as the reader sees it: its size, and its bytes a table at a time, so that a file
// on disk is read for its tables only and its contents are copied into the target by the
// system.
struct ElfFile {
  std::uint64_t size = 0;
  // The `count` bytes at byte `offset`, which the reader has checked lie inside `size`:
  // true with them in `bytes` (valid as long as the file is), or false with why they could
  // not be read in `reason`.
  std::function<bool(std::uint64_t offset, std::size_t count, std::string_view& bytes, std::string& reason)> read;
};

// Contents for flash: `size` bytes from byte `offset` of the file go to `address`.
struct ElfExtent {
  std::uint32_t address;
  std::uint32_t offset;
  std::uint32_t size;
  std::size_t header;  // the file offset of the table entry that gives them
};

// What of an ELF file goes into the image, and what was left out.
struct ElfLayout {
  std::vector<ElfExtent> flash;  // by address; none overlaps another
  // What is not for flash, in words; empty when nothing was left out.
  std::string left_out;
  // One past the highest flash address written.
  std::uint32_t End() const { return flash.empty() ? 0 : flash.back().address + flash.back().size; }
};

// Whether the bytes begin with the ELF magic, 0x7F "ELF".
bool IsElf(std::string_view bytes);

// Reads a linked AVR program (32-bit, little-endian, machine AVR) from its tables into
// `layout`: every loadable segment (every allocated section with contents when there are no
// segments) at its load address, which for initialised data is in flash after the code.
// What the toolchain places at its own addresses for EEPROM (0x810000), fuses, lock bits and
// signatures is not for flash: it is left out, and `left_out` then says what, in words.
// Refuses another class, byte order or machine, an object that is not linked, tables or
// contents past the file's end, contents that overlap, flash contents or an entry past
// the flash, and a file with nothing for flash. The contents themselves are not read.
std::optional<ElfError> ReadElfLayout(const ElfFile& file, ElfLayout& layout);

// The same on the whole file in `bytes`, its flash contents then placed in `image`. The
// image refers to the segments' bytes in `bytes` instead of copying them, so `bytes` must
// outlive it.
std::optional<ElfError> ReadElf(std::string_view bytes, SparseImage& image, std::string& left_out);

}  // namespace hex2bin
