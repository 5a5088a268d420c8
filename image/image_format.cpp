#include "image/image_format.h"

#include <algorithm>
#include <string>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The characters of a record text, or nothing when the bytes are not one: UTF-16 text of
// records holds only ASCII, so each unit's other byte is zero.
bool AsciiText(const std::uint8_t* bytes, std::size_t count, std::string& text) {
    std::size_t start = 0;
    std::size_t step = 1;
    std::size_t low = 0;  // where in a unit the character is
    if (count >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        start = 3;
    } else if (count >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        start = 2;
        step = 2;
        low = bytes[0] == 0xFF ? 0 : 1;
        count -= (count - start) % 2;  // a unit cut off by the look
    }
    text.clear();
    for (std::size_t i = start; i + step <= count; i += step) {
        if (step == 2 && bytes[i + 1 - low] != 0) return false;
        const auto c = static_cast<char>(bytes[i + low]);
        if (!IsBlank(c) && (bytes[i + low] < 0x20 || bytes[i + low] >= 0x7F)) return false;
        text.push_back(c);
    }
    return true;
}

}  // namespace

ImageContent ContentOf(const std::uint8_t* bytes, std::size_t count) {
    count = std::min(count, FormatSniffBytes);
    if (count >= 4 && bytes[0] == 0x7F && bytes[1] == 'E' && bytes[2] == 'L' && bytes[3] == 'F') return ImageContent::Elf;
    std::string text;
    if (!AsciiText(bytes, count, text)) return ImageContent::Raw;
    const auto first = std::find_if(text.begin(), text.end(), [](char c) { return !IsBlank(c); });
    if (first == text.end()) return ImageContent::Raw;
    if (*first == ':') return ImageContent::IntelHex;
    if (*first == 'S' && first + 1 != text.end() && first[1] >= '0' && first[1] <= '9') return ImageContent::SRecord;
    return ImageContent::Raw;
}

bool LooksLikeIntelHex(const std::uint8_t* bytes, std::size_t count) {
    return ContentOf(bytes, count) == ImageContent::IntelHex;
}
