// The converter's ELF reader on arbitrary bytes. Besides crashes and sanitizer reports (a
// field or table read past the file's end among them) it looks for a result that depends on
// anything but the bytes, a fault placed outside the file, and an image that breaks the
// image's rules or holds anything past the flash.
#include <cstddef>
#include <cstdint>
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

  Require(first_fault.has_value() == second_fault.has_value());
  if (first_fault) {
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
  return 0;
}
