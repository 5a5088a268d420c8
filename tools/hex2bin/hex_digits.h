#pragma once
#include <array>
#include <cstdint>

namespace hex2bin {

// The value of a hex digit in either case, and kNotHex for every other byte. kNotHex has
// its high bits set, so an OR over a line's digits tells at once whether one was not.
inline constexpr std::uint8_t kNotHex = 0xFF;

inline constexpr std::array<std::uint8_t, 256> kDigitValue = [] {
  std::array<std::uint8_t, 256> table{};
  for (auto& value : table) value = kNotHex;
  for (std::size_t c = 0; c < 10; ++c) table['0' + c] = static_cast<std::uint8_t>(c);
  for (std::size_t c = 0; c < 6; ++c) {
    table['A' + c] = static_cast<std::uint8_t>(10 + c);
    table['a' + c] = static_cast<std::uint8_t>(10 + c);
  }
  return table;
}();

inline std::uint8_t DigitValue(char c) { return kDigitValue[static_cast<unsigned char>(c)]; }

}  // namespace hex2bin
