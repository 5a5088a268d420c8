#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "tools/hex2bin/elf_reader.h"
#include "tools/hex2bin/sparse_image.h"

namespace hex2bin {

// What reading a source gave besides its image.
struct SourceReport {
  // On a fault, what follows the file's name in the converter's line: ":12: bad checksum
  // (...)" for a record text, ": at byte 0x000012: ..." for an ELF file, ": the text is ..."
  // for an encoding it does not read.
  std::optional<std::string> fault;
  // What an ELF file held that is not for flash, in words; empty when nothing was left out.
  std::string left_out;
};

// Reads the whole file `bytes` into `image`, its format told by its content and not its
// name: ELF by its magic, Motorola S-record when its first record starts with 'S', Intel
// HEX otherwise. Record texts are read in any encoding DecodeRecordText takes. The image of
// an ELF file refers to `bytes`, which must outlive it.
SourceReport ReadSource(std::string_view bytes, SparseImage& image);

// Reads the tables of the ELF file `file` into `layout`, faults in the same words as
// ReadSource; the contents stay in the file, for the target's writer to copy.
SourceReport ReadElfTables(const ElfFile& file, ElfLayout& layout);

}  // namespace hex2bin
