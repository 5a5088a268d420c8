#pragma once
// A text file in the registry export format ("[key]" lines, then "Name"=data lines), read
// and rewritten line by line so that everything this tool does not write survives a store.
// Files exported on Windows come in UTF-16LE ("Windows Registry Editor Version 5.00") or in
// the ANSI code page ("REGEDIT4"); a file is written back in the encoding and with the line
// ends it was read with, so that no file ever holds two encodings.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum class RegType {
    String,        // "text", or hex(1):
    ExpandString,  // hex(2): read as text without expanding anything
    MultiString,   // hex(7): texts, each ending in a zero, the list in an empty one
    Dword,         // dword:0000XXXX
    Other,         // any other hex(N): or hex: data
};

// The data of hex(1), hex(2) and hex(7) are UTF-16LE code units in a "Windows Registry Editor
// Version 5.00" file (and in one without a header line), bytes of the code page in a "REGEDIT4"
// file; either way they are read as UTF-8 text up to their zero.
struct RegValue {
    RegType type = RegType::String;
    std::string text;                  // String and ExpandString, as UTF-8
    std::vector<std::string> strings;  // MultiString, as UTF-8
    std::uint32_t dword = 0;  // Dword
    std::size_t dataSize = 0; // bytes of data an Other value holds
};

struct RegLine {
    enum class Kind { Key, Value, Unknown };
    Kind kind = Kind::Unknown;
    std::string raw;   // exactly as read (continuations included), written back unchanged
    std::string name;  // the key path for Key, the value name for Value
    RegValue value;
};

enum class RegEncoding {
    Utf8,         // also any bytes that are no UTF-8: they are kept as they are
    Utf16Le,      // the file starts with the byte order mark FF FE
    Windows1251,  // the file's first line is "REGEDIT4"
};

struct RegDocument {
    RegEncoding encoding = RegEncoding::Utf8;
    bool byteOrderMark = false;  // a UTF-8 file that started with EF BB BF (UTF-16LE always has one)
    bool crLfEnds = false;       // its first line ended in CR LF
    std::vector<RegLine> lines;  // as UTF-8, whatever the file's encoding
};

// Never fails: a line it does not understand becomes Unknown and is kept as it was.
// The text level: UTF-8 text in, UTF-8 text with LF ends out.
RegDocument ParseRegText(const std::string& text);
std::string FormatRegText(const RegDocument& document);

// The file level: the file's bytes, in whichever encoding they came. A file with no line end
// yet gets CR LF ends when it is in a Windows encoding, LF ends in UTF-8.
RegDocument ParseRegFile(const std::string& bytes);
// The bytes to write; nothing when a line holds a character the file's encoding cannot hold.
std::optional<std::string> FormatRegFile(const RegDocument& document);

// The last value of that name (letter case ignored) under the key, or nullptr.
const RegValue* FindRegValue(const RegDocument& document, std::string_view keyPath,
                             std::string_view name);

// Replaces every line of that value under the key; a value not there yet goes after the last
// line of any of `earlierNames` (the values that come before it), or at the end of the key.
// A missing key is added at the end of the document. A text with a line end in it is written
// in hex(1) form; false, and the document unchanged, when the file's form cannot hold it.
bool SetRegValue(RegDocument& document, const std::string& keyPath, const std::string& name,
                 std::span<const std::string> earlierNames, const RegValue& value);

// "text" with \ and " escaped, as the export format quotes strings and names.
std::string QuoteRegText(const std::string& text);
