/*
 * Formats numbers and stray characters for the converter's messages.
 */
#include "tools/hex2bin/hex_number.h"

#include <algorithm>

namespace hex2bin {

std::string HexNumber(std::uint32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string reversed;
  // Nibbles go out lowest first and are reversed at the end; the do-while gives zero one digit, so
  // HexNumber(0, 2) is "0x00".
  do {
    reversed.push_back(kDigits[value & 0xFu]);
    value >>= 4;
  } while (value != 0);
  while (reversed.size() < static_cast<std::size_t>(std::max(digits, 0))) reversed.push_back('0');
  return "0x" + std::string(reversed.rbegin(), reversed.rend());
}

std::string DescribeNonDigit(char c, std::size_t column) {
  const auto code = static_cast<unsigned char>(c);
  std::string text;
  // Printable ASCII is quoted as it is; any other byte is shown as its value in hex.
  if (code >= 0x20 && code < 0x7F) {
    text.append(1, '\'').append(1, c).append(1, '\'');
  } else {
    text.append("byte ").append(HexNumber(code, 2));
  }
  return text.append(" at column ").append(std::to_string(column)).append(" is not a hex digit");
}

}  // namespace hex2bin
