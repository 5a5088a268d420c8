// The converter's parser on arbitrary text. Besides crashes and sanitizer reports it looks
// for a parse that depends on anything but the text, runs that overlap or reach past the
// 16 MiB limit, and an image that a plain rewrite of its own bytes would not give back.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "fuzz/image_check.h"
#include "tools/hex2bin/hex_parser.h"
#include "tools/hex2bin/sparse_image.h"

namespace {

using hex2bin::HexError;
using hex2bin::ParseHexText;
using hex2bin::SparseImage;

const char kDigits[] = "0123456789ABCDEF";

void AppendByte(std::string& text, std::uint8_t byte, std::uint8_t& sum) {
  text += kDigits[byte >> 4];
  text += kDigits[byte & 0xF];
  sum = static_cast<std::uint8_t>(sum + byte);
}

void AppendRecord(std::string& text, std::uint8_t type, std::uint16_t offset,
                  const std::uint8_t* data, std::size_t count) {
  std::uint8_t sum = 0;
  text += ':';
  AppendByte(text, static_cast<std::uint8_t>(count), sum);
  AppendByte(text, static_cast<std::uint8_t>(offset >> 8), sum);
  AppendByte(text, static_cast<std::uint8_t>(offset & 0xFF), sum);
  AppendByte(text, type, sum);
  for (std::size_t i = 0; i < count; ++i) AppendByte(text, data[i], sum);
  std::uint8_t ignored = 0;
  AppendByte(text, static_cast<std::uint8_t>(-sum), ignored);
  text += "\r\n";
}

// The bytes as the usual converter writes them: a 04 base for each 64 KiB, then 16 bytes
// a record, each record inside one 64 KiB.
std::string WriteHex(const ByteMap& bytes) {
  std::string text;
  std::uint32_t base = 0;
  auto it = bytes.begin();
  while (it != bytes.end()) {
    const std::uint32_t address = it->first;
    if ((address >> 16) != base) {
      base = address >> 16;
      const std::uint8_t value[2] = {static_cast<std::uint8_t>(base >> 8),
                                     static_cast<std::uint8_t>(base & 0xFF)};
      AppendRecord(text, 0x04, 0, value, 2);
    }
    std::uint8_t data[16];
    std::size_t count = 0;
    while (it != bytes.end() && count < 16 && it->first == address + count &&
           (it->first >> 16) == base) {
      data[count++] = it->second;
      ++it;
    }
    AppendRecord(text, 0x00, static_cast<std::uint16_t>(address & 0xFFFF), data, count);
  }
  AppendRecord(text, 0x01, 0, nullptr, 0);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  SparseImage first;
  const auto first_fault = ParseHexText(text, first);
  SparseImage second;
  const auto second_fault = ParseHexText(text, second);

  Require(first_fault.has_value() == second_fault.has_value());
  if (first_fault) {
    Require(first_fault->line == second_fault->line && first_fault->what == second_fault->what);
    Require(first_fault->line >= 1 && first_fault->line <= size + 1);
    Require(!first_fault->what.empty());
    return 0;
  }
  const ByteMap bytes = CheckedBytes(first);
  Require(!bytes.empty());
  Require(bytes == CheckedBytes(second));
  CheckFlashOnly(text, bytes, [](std::string_view t, SparseImage& image) { return ParseHexText(t, image); });

  SparseImage rewritten;
  Require(!ParseHexText(WriteHex(bytes), rewritten).has_value());
  Require(CheckedBytes(rewritten) == bytes);
  return 0;
}
