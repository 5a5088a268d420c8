#include "tools/hex2bin/hex_number.h"

#include <algorithm>

namespace hex2bin {

std::string HexNumber(std::uint32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string reversed;
  do {
    reversed.push_back(kDigits[value & 0xFu]);
    value >>= 4;
  } while (value != 0);
  while (reversed.size() < static_cast<std::size_t>(std::max(digits, 0))) reversed.push_back('0');
  return "0x" + std::string(reversed.rbegin(), reversed.rend());
}

}  // namespace hex2bin
