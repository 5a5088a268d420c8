#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "tools/hex2bin/elf_reader.h"
#include "tools/hex2bin/source_file.h"
#include "tools/hex2bin/sparse_image.h"

namespace hex2bin {

// Writes the image from address 0 up to its end, gaps filled with 0xFF, to `path`. The
// bytes go to a temporary file beside it that is renamed to `path` only once all of them
// are written, so a failure leaves neither a partial target nor the temporary file, and an
// older file at `path` untouched. On failure returns the reason, in words.
std::optional<std::string> WriteImageFile(const SparseImage& image, const std::string& path);

// The same for the image that the extents of the ELF file `source` keeps open make (by
// address, none overlapping): their bytes go from file to file, in the kernel where the
// system can. A source that then reads short or has changed by the end is refused as a
// read that saw it change is, and the target is left as any failure leaves it.
std::optional<CopyFault> WriteExtentsFile(const SourceFile& source, std::span<const ElfExtent> extents,
                                          const std::string& path);

// The bytes of that file, in order, each piece handed to `writeAll`, which writes all of it or
// returns false; false as soon as one piece fails. Both systems' writers share it.
bool WriteImageBytes(const SparseImage& image, const std::function<bool(std::span<const std::uint8_t>)>& writeAll);

// Puts bytes at the end of the target: all of them, or says why not.
using PutBytes = std::function<std::optional<CopyFault>(std::span<const std::uint8_t>)>;

// The extents' file in order: their gaps through `put`, each extent through `copy`.
std::optional<CopyFault> WriteExtentBytes(std::span<const ElfExtent> extents, const PutBytes& put,
                                          const std::function<std::optional<CopyFault>(const ElfExtent&)>& copy);

// Copies `count` bytes from byte `offset` of the source to the target through memory.
std::optional<CopyFault> CopyThroughMemory(const SourceFile& source, std::uint64_t offset, std::size_t count,
                                           const PutBytes& put);

}  // namespace hex2bin
