#pragma once
#include <cstdint>
#include <string>

// Upper-case hex, padded with zeros to at least `width` digits, never cut:
// FormatHex(0x3DF00, 4) == "3DF00", FormatHex(0x100, 4) == "0100".
std::string FormatHex(std::uint32_t value, int width);
