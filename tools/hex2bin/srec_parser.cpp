#include "tools/hex2bin/srec_parser.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "tools/hex2bin/hex_digits.h"
#include "tools/hex2bin/hex_number.h"
#include "tools/hex2bin/text_lines.h"

namespace hex2bin {
namespace {

// One decoded line: "S" + type digit + count byte + address + data + checksum.
struct SRecord {
  int type = 0;
  std::uint32_t address = 0;
  std::size_t length = 0;  // data bytes
  std::array<std::uint8_t, 255> data{};
};

// Address bytes of each type; 0 for S4, which no tool writes and the format leaves unused.
constexpr std::array<std::size_t, 10> kAddressBytes = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};

std::string TypeName(int type) {
  std::string name = "S";
  name.push_back(static_cast<char>('0' + type));
  return name;
}

std::optional<std::string> DecodeSRecord(std::string_view line, SRecord& record) {
  if (line.empty() || line[0] != 'S') return std::string("not a record (a record starts with 'S')");
  if (line.size() < 2 || line[1] < '0' || line[1] > '9') {
    if (line.size() < 2) return std::string("record too short to hold its type");
    // The reader's words for a wrong character, with what was wanted there instead.
    std::string what = DescribeNonDigit(line[1], 2);
    return what.substr(0, what.rfind(" is not")) + " is not a record type (0 to 9)";
  }
  record.type = line[1] - '0';
  if (kAddressBytes[static_cast<std::size_t>(record.type)] == 0) return std::string("unknown record type S4");
  const std::string_view digits = line.substr(2);
  // The bytes decoded in one pass; a digit that is not one sets the high bits of `seen`.
  std::array<std::uint8_t, 256> bytes;
  std::uint8_t seen = 0;
  const std::size_t pairs = std::min<std::size_t>(digits.size() / 2, bytes.size());
  for (std::size_t i = 0; i < pairs; ++i) {
    const std::uint8_t high = DigitValue(digits[2 * i]);
    const std::uint8_t low = DigitValue(digits[2 * i + 1]);
    seen = static_cast<std::uint8_t>(seen | high | low);
    bytes[i] = static_cast<std::uint8_t>((high << 4) | (low & 0x0F));
  }
  for (std::size_t i = 2 * pairs; i < digits.size(); ++i) seen = static_cast<std::uint8_t>(seen | DigitValue(digits[i]));
  if ((seen & 0xF0u) != 0) {
    for (std::size_t i = 0; i < digits.size(); ++i) {
      if (DigitValue(digits[i]) == kNotHex) return DescribeNonDigit(digits[i], i + 3);
    }
  }
  if (digits.size() < 2) return std::string("record too short to hold its count byte");
  const auto byte_at = [&](std::size_t index) { return bytes[index]; };
  const std::size_t count = byte_at(0);
  const std::size_t needed = 2 * (1 + count);
  if (digits.size() != needed) {
    return std::string("record is ") + (digits.size() < needed ? "shorter" : "longer") +
           " than its count byte says (" + std::to_string(count) + " bytes need " + std::to_string(needed) +
           " hex digits after the type, found " + std::to_string(digits.size()) + ")";
  }
  const std::size_t address_bytes = kAddressBytes[static_cast<std::size_t>(record.type)];
  if (count < address_bytes + 1) {
    return TypeName(record.type) + " record must count at least " + std::to_string(address_bytes + 1) +
           " bytes (address and checksum), not " + std::to_string(count);
  }
  unsigned sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += bytes[i];
  record.address = 0;
  for (std::size_t i = 1; i <= address_bytes; ++i) record.address = (record.address << 8) | bytes[i];
  record.length = count - address_bytes - 1;
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(1 + address_bytes), record.length, record.data.begin());
  const std::uint8_t found = byte_at(count);
  const auto expected = static_cast<std::uint8_t>(~sum);
  if (found != expected) {
    return "bad checksum (expected " + HexNumber(expected, 2) + ", found " + HexNumber(found, 2) + ")";
  }
  if (record.type >= 5 && record.length != 0) {
    return TypeName(record.type) + " record must have no data bytes, not " +
           std::to_string(record.length);
  }
  return std::nullopt;
}

}  // namespace

std::optional<HexError> ParseSRecordText(std::string_view text, SparseImage& image) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  image.ExpectBytes(text.size() / 2);
  LineReader lines(text);
  std::string_view line;
  SRecord record;
  std::size_t data_records = 0;
  std::size_t records = 0;
  std::size_t end_line = 0;
  std::size_t count_line = 0;  // of the latest record, when it was a count

  while (lines.Next(line)) {
    line = TrimTrailingBlanks(line);
    if (line.empty()) continue;
    if (end_line != 0) return HexError{lines.Number(), "text after the end record"};
    if (auto fault = DecodeSRecord(line, record)) return HexError{lines.Number(), *fault};
    count_line = 0;
    ++records;
    // The checksum leaves out the type digit, and a header can only come first. Data
    // records of the three address sizes may be mixed: srec_cat writes S1 below 64 KiB and
    // S2 above in one file.
    if (record.type == 0 && records != 1) return HexError{lines.Number(), "S0 header record after the first record"};
    switch (record.type) {
      case 0:
        break;  // the header: a name or a version, nothing to place
      case 1:
      case 2:
      case 3:
        ++data_records;
        if (auto fault = PlaceBytes(record.address, std::span(record.data).first(record.length), image)) {
          return HexError{lines.Number(), *fault};
        }
        break;
      case 5:
      case 6:
        if (record.address != data_records) {
          return HexError{lines.Number(), "record count says " + std::to_string(record.address) +
                                              " data records, but " + std::to_string(data_records) +
                                              " came before it"};
        }
        count_line = lines.Number();
        break;
      default:
        end_line = lines.Number();  // S7, S8, S9: the entry address means nothing to a flat image
        break;
    }
  }
  // srec_cat writes no end record for an image without an entry address, and ends with the
  // count instead; a file that ends with neither may have been cut short.
  if (end_line == 0) end_line = count_line;
  if (end_line == 0) {
    return HexError{std::max<std::size_t>(lines.Number(), 1),
                    "missing end record (S7, S8 or S9, or a count S5 or S6 last): is the file cut short?"};
  }
  if (image.Empty()) return HexError{end_line, NoDataFault(image, "no data before the end record")};
  return std::nullopt;
}

}  // namespace hex2bin
