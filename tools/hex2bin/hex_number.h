#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace hex2bin {

// "0x" and upper-case hex digits, padded with zeros to at least `digits`:
// HexNumber(0x3C, 2) == "0x3C", HexNumber(0x810000, 6) == "0x810000".
std::string HexNumber(std::uint32_t value, int digits);

// What a record line holds at `column` (counting from 1) instead of a hex digit:
// "'G' at column 10 is not a hex digit", "byte 0x01 at column 3 is not a hex digit".
std::string DescribeNonDigit(char c, std::size_t column);

}  // namespace hex2bin
