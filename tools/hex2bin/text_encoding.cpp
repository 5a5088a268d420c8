/*
 * Examines the leading bytes of a record file and returns the text the readers parse. A UTF-8 mark
 * is skipped, UTF-16 with a mark is turned into UTF-8 in the caller's storage, and the listed
 * marks of other encodings, or UTF-16 without a mark, are refused with a message. Without any mark
 * the bytes pass through unchanged. Because `text` then views either the input or `storage`, both
 * must outlive its use.
 */
#include "tools/hex2bin/text_encoding.h"

#include <cstdint>

namespace hex2bin {
namespace {

// Byte order marks of encodings the converter does not read. UTF-32LE comes before
// UTF-16LE: its mark begins with UTF-16LE's.
struct Mark {
  std::string_view bytes;
  const char* encoding;
};
constexpr Mark kUnreadMarks[] = {
    {std::string_view("\xFF\xFE\x00\x00", 4), "UTF-32LE"},
    {std::string_view("\x00\x00\xFE\xFF", 4), "UTF-32BE"},
    {"\x2B\x2F\x76", "UTF-7"},
    {"\xF7\x64\x4C", "UTF-1"},
    {"\xDD\x73\x66\x73", "UTF-EBCDIC"},
    {"\x0E\xFE\xFF", "SCSU"},
    {"\xFB\xEE\x28", "BOCU-1"},
    {"\x84\x31\x95\x33", "GB 18030"},
};

std::string NotRead(const std::string& encoding) {
  return "the text is " + encoding +
         ", which hex2bin.exe does not read (save it as ASCII, UTF-8 or UTF-16 with a byte order mark)";
}

// The sequence length follows the code point's range: one byte below 0x80, two below 0x800, three
// below 0x10000, four above. For example, U+FFFD becomes EF BF BD.
void AppendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// The code units after the mark, turned into UTF-8; a surrogate without its partner
// becomes U+FFFD, which the reader then refuses with its line like any other non-ASCII.
std::optional<std::string> FromUtf16(std::string_view units, bool big_endian, std::string& out) {
  // Each UTF-16 unit takes two bytes, so an odd byte count cannot be split into units.
  if (units.size() % 2 != 0) return std::string("the UTF-16 text ends in half a character");
  const auto unit_at = [&](std::size_t i) {
    const auto first = static_cast<std::uint8_t>(units[i]);
    const auto second = static_cast<std::uint8_t>(units[i + 1]);
    return static_cast<std::uint32_t>(big_endian ? (first << 8) | second : (second << 8) | first);
  };
  out.clear();
  // One byte per unit is enough for pure ASCII text, the common case for record files.
  out.reserve(units.size() / 2);
  for (std::size_t i = 0; i < units.size(); i += 2) {
    std::uint32_t code = unit_at(i);
    // A high surrogate is paired only when at least two more bytes follow it. For example, D83D
    // DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (code >= 0xD800 && code < 0xDC00 && i + 3 < units.size()) {
      const std::uint32_t low = unit_at(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        // Together with the loop's own step, this moves past both units of the pair.
        i += 2;
      }
    }
    if (code >= 0xD800 && code < 0xE000) code = 0xFFFD;
    AppendUtf8(out, code);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> DecodeRecordText(std::string_view bytes, std::string& storage,
                                            std::string_view& text) {
  // This is set first, so that refusals and the no-mark path still leave `text` viewing the input.
  text = bytes;
  for (const auto& mark : kUnreadMarks) {
    if (bytes.starts_with(mark.bytes)) return NotRead(mark.encoding);
  }
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    text.remove_prefix(3);
    return std::nullopt;
  }
  const bool little = bytes.starts_with("\xFF\xFE");
  // FF FE 00 00 has already been refused as UTF-32LE in the loop above, so only a genuine UTF-16
  // mark arrives here.
  if (little || bytes.starts_with("\xFE\xFF")) {
    if (auto fault = FromUtf16(bytes.substr(2), !little, storage)) return fault;
    text = storage;
    return std::nullopt;
  }
  // Every record starts with ':' or 'S'; as UTF-16 the byte beside it is zero.
  if (bytes.size() >= 2) {
    const auto is_start = [](char c) { return c == ':' || c == 'S'; };
    // For example, ":1" saved as UTF-16LE without a mark begins 3A 00, and saved as big-endian it
    // begins 00 3A.
    if (is_start(bytes[0]) && bytes[1] == '\0') return NotRead("UTF-16LE without a byte order mark");
    if (bytes[0] == '\0' && is_start(bytes[1])) return NotRead("UTF-16BE without a byte order mark");
  }
  return std::nullopt;
}

}  // namespace hex2bin
