#pragma once
#include <cstddef>
#include <cstdint>

// How a file's first bytes tell Intel HEX text from a raw binary image.

// So much of a file is looked at: a raw image that starts like HEX text (a ':' first) has
// turned up binary bytes long before this.
inline constexpr std::size_t FormatSniffBytes = 65536;

// True when the bytes are plainly Intel HEX text: after an optional UTF-8 byte order mark
// and blanks or line ends, the first byte is ':', and every byte is printable ASCII, a
// blank, a tab or a line end. Only the first FormatSniffBytes are looked at.
bool LooksLikeIntelHex(const std::uint8_t* bytes, std::size_t count);
