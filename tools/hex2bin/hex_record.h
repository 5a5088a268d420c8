#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hex2bin {

enum class RecordType : std::uint8_t {
  Data = 0x00,
  EndOfFile = 0x01,
  ExtendedSegmentAddress = 0x02,  // base = value * 16
  StartSegmentAddress = 0x03,     // CS:IP of the program's entry; nothing to place
  ExtendedLinearAddress = 0x04,   // base = value << 16
  StartLinearAddress = 0x05,      // EIP of the program's entry; nothing to place
};

// One decoded record line: ":LLAAAATT" + LL data bytes + checksum.
struct Record {
  RecordType type = RecordType::Data;
  std::uint16_t offset = 0;  // the AAAA field
  std::uint8_t length = 0;
  std::array<std::uint8_t, 255> data{};

  // The value of a 02 or 04 record: its two data bytes, high byte first.
  std::uint16_t Value16() const {
    return static_cast<std::uint16_t>((data[0] << 8) | data[1]);
  }
};

// Decodes one line that already lost its line end and trailing blanks. On a fault it
// returns what is wrong with the line, in a few words, and `record` may be left half filled.
std::optional<std::string> DecodeRecord(std::string_view line, Record& record);

}  // namespace hex2bin
