#pragma once
// A text file in the registry export format ("[key]" lines, then "Name"=data lines), read
// and rewritten line by line so that everything this tool does not write survives a store.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class RegType {
    String,        // "text", or hex(1):
    ExpandString,  // hex(2): UTF-16LE bytes, read as text without expanding anything
    Dword,         // dword:0000XXXX
    Other,         // any other hex(N): or hex: data
};

struct RegValue {
    RegType type = RegType::String;
    std::string text;         // String and ExpandString, as UTF-8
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

struct RegDocument {
    std::vector<RegLine> lines;
};

// Never fails: a line it does not understand becomes Unknown and is kept as it was.
RegDocument ParseRegText(const std::string& text);
std::string FormatRegText(const RegDocument& document);

// The last value of that name (letter case ignored) under the key, or nullptr.
const RegValue* FindRegValue(const RegDocument& document, const std::string& keyPath,
                             const std::string& name);

// Replaces every line of that value under the key; a value not there yet goes after the last
// line of any of `earlierNames` (the values that come before it), or at the end of the key.
// A missing key is added at the end of the document.
void SetRegValue(RegDocument& document, const std::string& keyPath, const std::string& name,
                 const std::vector<std::string>& earlierNames, const RegValue& value);

// "text" with \ and " escaped, as the export format quotes strings and names.
std::string QuoteRegText(const std::string& text);
