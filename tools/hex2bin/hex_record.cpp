/*
 * Decodes one Intel HEX line into a Record, checking in turn the colon, the digits, the length
 * byte against the line, the checksum, the type, and for non-data types their fixed length; the
 * first failed check names the fault.
 */
#include "tools/hex2bin/hex_record.h"

#include "tools/hex2bin/hex_digits.h"
#include "tools/hex2bin/hex_number.h"

namespace hex2bin {
namespace {

// A record's data length is fixed by its type, except for data records.
std::optional<std::string> CheckLength(const Record& record) {
  struct Rule {
    RecordType type;
    std::uint8_t length;
    const char* name;
  };
  // Data records have no rule here, so any length from 0 to 255 passes.
  static constexpr Rule kRules[] = {
      {RecordType::EndOfFile, 0, "end-of-file"},
      {RecordType::ExtendedSegmentAddress, 2, "extended segment address"},
      {RecordType::StartSegmentAddress, 4, "start segment address"},
      {RecordType::ExtendedLinearAddress, 2, "extended linear address"},
      {RecordType::StartLinearAddress, 4, "start linear address"},
  };
  for (const auto& rule : kRules) {
    if (rule.type == record.type && rule.length != record.length) {
      return std::string(rule.name) + " record must have " + std::to_string(rule.length) +
             " data bytes, not " + std::to_string(record.length);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> DecodeRecord(std::string_view line, Record& record) {
  if (line.empty() || line[0] != ':') return "not a record (a record starts with ':')";
  const std::string_view digits = line.substr(1);

  // Every non-digit has the high bits of kNotHex set, so one OR over the line tells whether
  // to look for the culprit.
  std::uint8_t seen = 0;
  // Digit values are 0 to 15, so a set high nibble in the OR can only come from kNotHex.
  for (const char c : digits) seen = static_cast<std::uint8_t>(seen | DigitValue(c));
  if ((seen & 0xF0u) != 0) {
    for (std::size_t i = 0; i < digits.size(); ++i) {
      // Columns count the colon as 1, so digit index i sits at column i + 2.
      if (DigitValue(digits[i]) == kNotHex) return DescribeNonDigit(digits[i], i + 2);
    }
  }
  // This is checked after the scan, so a short line with a stray character names the character.
  if (digits.size() < 2) return "record too short to hold its length byte";

  auto byte_at = [&](std::size_t index) {
    return static_cast<std::uint8_t>((DigitValue(digits[2 * index]) << 4) |
                                     DigitValue(digits[2 * index + 1]));
  };
  const std::uint8_t length = byte_at(0);
  // Length, two address bytes, type, data, checksum.
  const std::size_t needed = 2 * (5 + static_cast<std::size_t>(length));
  if (digits.size() != needed) {
    return std::string("record is ") + (digits.size() < needed ? "shorter" : "longer") +
           " than its length byte says (" + std::to_string(length) + " data bytes need " +
           std::to_string(needed) + " hex digits, found " + std::to_string(digits.size()) + ")";
  }

  std::uint8_t sum = length;
  const std::uint8_t offset_high = byte_at(1);
  const std::uint8_t offset_low = byte_at(2);
  const std::uint8_t type = byte_at(3);
  sum = static_cast<std::uint8_t>(sum + offset_high + offset_low + type);
  // length is at most 255, so the data always fits the 255-byte array.
  for (std::size_t i = 0; i < length; ++i) {
    record.data[i] = byte_at(4 + i);
    sum = static_cast<std::uint8_t>(sum + record.data[i]);
  }
  const std::uint8_t found = byte_at(4 + static_cast<std::size_t>(length));
  // The checksum makes the byte sum zero modulo 256: a sum of 0x12 expects 0xEE, and a sum of 0
  // expects 0x00, because 0x100 truncates.
  const auto expected = static_cast<std::uint8_t>(0x100 - sum);
  if (found != expected) {
    return "bad checksum (expected " + HexNumber(expected, 2) + ", found " + HexNumber(found, 2) + ")";
  }
  // Types 00 to 05 are contiguous, so anything above 05 is unknown.
  if (type > static_cast<std::uint8_t>(RecordType::StartLinearAddress)) {
    return "unknown record type " + HexNumber(type, 2);
  }

  record.type = static_cast<RecordType>(type);
  record.offset = static_cast<std::uint16_t>((offset_high << 8) | offset_low);
  record.length = length;
  return CheckLength(record);
}

}  // namespace hex2bin
