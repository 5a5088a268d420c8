// The converter's ELF reader on arbitrary bytes. Besides crashes and sanitizer reports (a
// field or table read past the file's end among them) it looks for a result that depends on
// anything but the bytes, a fault placed outside the file, and an image that breaks the
// image's rules or holds anything past the flash. The reader is also run as the converter
// runs it on a file on disk, its tables read piece by piece into storage of their own: the
// layout must be the one the whole bytes give, each extent inside the file, by address and
// apart, and together the image.
#include <cstddef>
#include <cstdint>
#include <forward_list>
#include <string>
#include <string_view>

#include "fuzz/image_check.h"
#include "tools/hex2bin/elf_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  hex2bin::SparseImage first;
  std::string first_left_out;
  const auto first_fault = hex2bin::ReadElf(bytes, first, first_left_out);
  hex2bin::SparseImage second;
  std::string second_left_out;
  const auto second_fault = hex2bin::ReadElf(bytes, second, second_left_out);

  // Tables read each into a copy of their own, outside the whole bytes.
  std::forward_list<std::string> tables;
  const hex2bin::ElfFile file{size, [&](std::uint64_t offset, std::size_t count, std::string_view& part,
                                        std::string&) {
                                Require(offset + count <= size);
                                part = tables.emplace_front(bytes.substr(static_cast<std::size_t>(offset), count));
                                return true;
                              }};
  hex2bin::ElfLayout layout;
  const auto layout_fault = hex2bin::ReadElfLayout(file, layout);

  Require(first_fault.has_value() == second_fault.has_value());
  Require(first_fault.has_value() == layout_fault.has_value());
  if (first_fault) {
    Require(first_fault->offset == layout_fault->offset && first_fault->what == layout_fault->what);
    Require(!first_fault->unreadable && layout.flash.empty());
    Require(first_fault->offset == second_fault->offset && first_fault->what == second_fault->what);
    Require(first_fault->offset <= size);
    Require(!first_fault->what.empty());
    return 0;
  }
  Require(first_left_out == second_left_out);
  const ByteMap image = CheckedBytes(first);
  Require(!image.empty());
  Require(image == CheckedBytes(second));
  Require(first.End() <= hex2bin::kFlashSize);

  Require(layout.left_out == first_left_out && layout.End() == first.End());
  ByteMap extents;
  std::uint64_t previous_end = 0;
  for (const auto& extent : layout.flash) {
    Require(extent.size > 0 && extent.address >= previous_end);
    Require(std::uint64_t{extent.offset} + extent.size <= size);
    previous_end = std::uint64_t{extent.address} + extent.size;
    for (std::uint32_t i = 0; i < extent.size; ++i) extents[extent.address + i] = data[extent.offset + i];
  }
  Require(extents == image);
  return 0;
}
