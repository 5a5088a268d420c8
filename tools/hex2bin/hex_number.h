#pragma once
#include <cstdint>
#include <string>

namespace hex2bin {

// "0x" and upper-case hex digits, padded with zeros to at least `digits`:
// HexNumber(0x3C, 2) == "0x3C", HexNumber(0x810000, 6) == "0x810000".
std::string HexNumber(std::uint32_t value, int digits);

}  // namespace hex2bin
