// The converter's S-record reader on arbitrary bytes, decoded first as the converter decodes
// a record text (UTF-8, UTF-16 after a byte order mark). Besides crashes and sanitizer
// reports it looks for a result that depends on anything but the bytes, an image that
// breaks the image's rules, and one that a plain rewrite of its own bytes would not give.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/image_check.h"
#include "tools/hex2bin/srec_parser.h"
#include "tools/hex2bin/text_encoding.h"

namespace {

using hex2bin::ParseSRecordText;
using hex2bin::SparseImage;

const char kDigits[] = "0123456789ABCDEF";

void AppendByte(std::string& text, std::uint8_t byte, unsigned& sum) {
  text += kDigits[byte >> 4];
  text += kDigits[byte & 0xF];
  sum += byte;
}

// The bytes as S3 records of up to 32 bytes each, a count and an S7 end.
std::string WriteSRecords(const ByteMap& bytes) {
  std::string text;
  unsigned records = 0;
  for (auto it = bytes.begin(); it != bytes.end(); ++records) {
    const std::uint32_t address = it->first;
    std::uint8_t data[32];
    std::size_t count = 0;
    while (it != bytes.end() && count < 32 && it->first == address + count) data[count++] = (it++)->second;
    unsigned sum = 0;
    text += "S3";
    AppendByte(text, static_cast<std::uint8_t>(count + 5), sum);
    for (int shift = 24; shift >= 0; shift -= 8) AppendByte(text, static_cast<std::uint8_t>(address >> shift), sum);
    for (std::size_t i = 0; i < count; ++i) AppendByte(text, data[i], sum);
    unsigned ignored = 0;
    AppendByte(text, static_cast<std::uint8_t>(~sum), ignored);
    text += "\n";
  }
  // A count above 65535 needs S6: the rewrite leaves it out, as the format allows.
  if (records <= 0xFFFF) {
    unsigned sum = 0;
    text += "S5";
    AppendByte(text, 3, sum);
    AppendByte(text, static_cast<std::uint8_t>(records >> 8), sum);
    AppendByte(text, static_cast<std::uint8_t>(records & 0xFF), sum);
    unsigned ignored = 0;
    AppendByte(text, static_cast<std::uint8_t>(~sum), ignored);
    text += "\n";
  }
  return text + "S70500000000FA\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string storage;
  std::string_view text;
  if (auto refusal = hex2bin::DecodeRecordText(bytes, storage, text)) {
    Require(!refusal->empty());
    return 0;
  }

  SparseImage first;
  const auto first_fault = ParseSRecordText(text, first);
  SparseImage second;
  const auto second_fault = ParseSRecordText(text, second);

  Require(first_fault.has_value() == second_fault.has_value());
  if (first_fault) {
    Require(first_fault->line == second_fault->line && first_fault->what == second_fault->what);
    Require(first_fault->line >= 1 && first_fault->line <= text.size() + 1);
    Require(!first_fault->what.empty());
    return 0;
  }
  const ByteMap image = CheckedBytes(first);
  Require(!image.empty());
  Require(image == CheckedBytes(second));
  CheckFlashOnly(text, image, [](std::string_view t, SparseImage& flash) { return ParseSRecordText(t, flash); });

  SparseImage rewritten;
  Require(!ParseSRecordText(WriteSRecords(image), rewritten).has_value());
  Require(CheckedBytes(rewritten) == image);
  return 0;
}
