#include "image/image_format.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace {

// How the text's characters are laid out in its bytes.
struct Encoding {
    std::size_t skip = 0;  // the byte order mark
    std::size_t width = 1;  // bytes a code unit: 1, 2 or 4
    bool bigEndian = false;
};

bool StartsWith(const std::uint8_t* bytes, std::size_t count, std::string_view mark) {
    return count >= mark.size() && std::equal(mark.begin(), mark.end(), bytes, [](char m, std::uint8_t b) {
               return static_cast<std::uint8_t>(m) == b;
           });
}

// The encodings the converter knows: by their byte order mark, else UTF-16 and UTF-32
// without one by the zero bytes beside their first character (a record starts with an
// ASCII character), else one byte a character (ASCII, UTF-8, a Latin-1 or ANSI comment).
// The marks of encodings the converter names but does not read are skipped, so that a
// record text behind them is still told for the converter to refuse by name.
Encoding EncodingOf(const std::uint8_t* b, std::size_t n) {
    using namespace std::string_view_literals;
    if (StartsWith(b, n, "\xFF\xFE\x00\x00"sv)) return {4, 4, false};
    if (StartsWith(b, n, "\x00\x00\xFE\xFF"sv)) return {4, 4, true};
    if (StartsWith(b, n, "\xFF\xFE"sv)) return {2, 2, false};
    if (StartsWith(b, n, "\xFE\xFF"sv)) return {2, 2, true};
    // UTF-7's mark is 2B 2F 76 and one of 38, 39, 2B, 2F.
    if (StartsWith(b, n, "\x2B\x2F\x76"sv)) return {std::min<std::size_t>(n, 4), 1, false};
    for (const std::string_view mark :
         {"\xEF\xBB\xBF"sv, "\xF7\x64\x4C"sv, "\x0E\xFE\xFF"sv, "\xFB\xEE\x28"sv, "\x84\x31\x95\x33"sv}) {
        if (StartsWith(b, n, mark)) return {mark.size(), 1, false};
    }
    if (n >= 4 && b[0] != 0 && b[1] == 0 && b[2] == 0 && b[3] == 0) return {0, 4, false};
    if (n >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] != 0) return {0, 4, true};
    if (n >= 2 && b[0] != 0 && b[1] == 0) return {0, 2, false};
    if (n >= 2 && b[0] == 0 && b[1] != 0) return {0, 2, true};
    return {};
}

// The characters, one code unit each; a unit cut off by the end of the look is dropped.
std::vector<std::uint32_t> UnitsOf(const std::uint8_t* bytes, std::size_t count, const Encoding& encoding) {
    std::vector<std::uint32_t> units;
    units.reserve((count - encoding.skip) / encoding.width);
    for (std::size_t i = encoding.skip; i + encoding.width <= count; i += encoding.width) {
        std::uint32_t unit = 0;
        for (std::size_t k = 0; k < encoding.width; ++k) {
            const std::size_t at = encoding.bigEndian ? i + k : i + encoding.width - 1 - k;
            unit = (unit << 8) | bytes[at];
        }
        units.push_back(unit);
    }
    return units;
}

bool IsLineEnd(std::uint32_t c) { return c == '\r' || c == '\n'; }
bool IsBlank(std::uint32_t c) { return c == ' ' || c == '\t' || IsLineEnd(c); }
bool IsHexDigit(std::uint32_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Text has no control characters but blanks, line ends and the Ctrl-Z that DOS tools end a
// file with; characters past ASCII (a comment in Latin-1 or Cyrillic) are text.
bool IsTextCharacter(std::uint32_t c) { return c >= 0x20 || IsBlank(c) || c == 0x1A; }

// What one line, its blanks at the end taken off, is: a HEX record (':' and at least the
// ten digits of the shortest record), an S-record ('S', its type digit and at least the
// eight digits of the shortest record), or neither. A line cut off by the end of the look
// counts by what it holds so far.
ImageContent RecordOf(const std::uint32_t* line, std::size_t length, bool cut) {
    while (length > 0 && IsBlank(line[length - 1])) --length;
    if (length == 0) return ImageContent::Raw;
    std::size_t digitsFrom = 1;
    std::size_t shortest = 10;
    ImageContent kind = ImageContent::IntelHex;
    if (line[0] == 'S') {
        if (length < 2 || line[1] < '0' || line[1] > '9') return ImageContent::Raw;
        digitsFrom = 2;
        shortest = 8;
        kind = ImageContent::SRecord;
    } else if (line[0] != ':') {
        return ImageContent::Raw;
    }
    // A ':' line of printable characters is a HEX record, broken or not: the converter names
    // what is wrong with it, and such text is never sent as raw bytes.
    if (kind == ImageContent::IntelHex && length > 1 &&
        std::all_of(line + 1, line + length, [](std::uint32_t c) { return c > 0x20 && c < 0x7F; }))
        return kind;
    if (!std::all_of(line + digitsFrom, line + length, IsHexDigit)) return ImageContent::Raw;
    if (!cut && length - digitsFrom < shortest) return ImageContent::Raw;
    return kind;
}

}  // namespace

ImageContent ContentOf(const std::uint8_t* bytes, std::size_t count) {
    count = std::min(count, FormatSniffBytes);
    if (count >= 4 && bytes[0] == 0x7F && bytes[1] == 'E' && bytes[2] == 'L' && bytes[3] == 'F') return ImageContent::Elf;
    const std::vector<std::uint32_t> text = UnitsOf(bytes, count, EncodingOf(bytes, count));
    if (!std::all_of(text.begin(), text.end(), IsTextCharacter)) return ImageContent::Raw;
    // The first line that is a record tells the kind; lines before it (a comment, a title)
    // are the converter's to judge.
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = start;
        while (end < text.size() && !IsLineEnd(text[end])) ++end;
        std::size_t first = start;
        while (first < end && (text[first] == ' ' || text[first] == '\t')) ++first;
        const ImageContent kind = RecordOf(text.data() + first, end - first, end == text.size());
        if (kind != ImageContent::Raw) return kind;
        start = end + 1;
    }
    return ImageContent::Raw;
}

bool LooksLikeIntelHex(const std::uint8_t* bytes, std::size_t count) {
    return ContentOf(bytes, count) == ImageContent::IntelHex;
}
