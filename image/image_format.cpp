#include "image/image_format.h"

#include <algorithm>

namespace {

bool IsBlank(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

bool LooksLikeIntelHex(const std::uint8_t* bytes, std::size_t count) {
    count = std::min(count, FormatSniffBytes);
    std::size_t i = 0;
    if (count >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) i = 3;
    while (i < count && IsBlank(bytes[i])) ++i;
    if (i == count || bytes[i] != ':') return false;
    return std::all_of(bytes + i, bytes + count,
                       [](std::uint8_t c) { return IsBlank(c) || (c >= 0x20 && c < 0x7F); });
}
