#include "settings/reg_file.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

#include "settings/reg_encoding.h"
#include "settings/setting_texts.h"

namespace {

constexpr const char* kFileHeader = "Windows Registry Editor Version 5.00";
constexpr const char* kCodePageHeader = "REGEDIT4";
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";

// Whether the text's first line, without the spaces and CRs at its end, is "REGEDIT4".
bool StartsWithCodePageHeader(std::string_view text) {
    std::string_view first = text.substr(0, text.find('\n'));
    while (!first.empty() && (first.back() == '\r' || first.back() == ' ' || first.back() == '\t'))
        first.remove_suffix(1);
    return first == kCodePageHeader;
}

std::string TrimSpaces(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

// Reads a quoted text at `pos` (which holds the opening quote); leaves pos after the closing one.
std::optional<std::string> ReadQuoted(const std::string& s, std::size_t& pos) {
    if (pos >= s.size() || s[pos] != '"') return std::nullopt;
    std::string out;
    for (++pos; pos < s.size(); ++pos) {
        const char c = s[pos];
        if (c == '"') {
            ++pos;
            return out;
        }
        if (c == '\\' && pos + 1 < s.size()) {
            ++pos;
            out += s[pos];
            continue;
        }
        out += c;
    }
    return std::nullopt;  // no closing quote
}

std::optional<std::vector<std::uint8_t>> ReadHexBytes(const std::string& s) {
    std::vector<std::uint8_t> bytes;
    std::size_t pos = 0;
    const std::string body = TrimSpaces(s);
    if (body.empty()) return bytes;
    while (pos <= body.size()) {
        const auto comma = body.find(',', pos);
        const std::string item = TrimSpaces(body.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
        unsigned byte = 0;
        const auto* end = item.data() + item.size();
        const auto result = std::from_chars(item.data(), end, byte, 16);
        if (item.empty() || item.size() > 2 || result.ec != std::errc() || result.ptr != end)
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(byte));
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    return bytes;
}

// The bytes of the text at the start of `data`, up to its first zero character or the end.
std::size_t TextLength(std::string_view data, bool codePage) {
    if (codePage) return std::min(data.find('\0'), data.size());
    std::size_t end = 0;
    while (end + 1 < data.size() && (data[end] != 0 || data[end + 1] != 0)) end += 2;
    return end;
}

std::string DecodeText(std::string_view data, bool codePage) {
    return codePage ? Windows1251ToUtf8(data) : Utf16LeToUtf8(data);
}

std::string_view AsBytes(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A string's data as text, up to its first zero character.
std::string HexString(const std::vector<std::uint8_t>& bytes, bool codePage) {
    const std::string_view all = AsBytes(bytes);
    return DecodeText(all.substr(0, TextLength(all, codePage)), codePage);
}

// A multi-string's texts: each ends in a zero character, the list in an empty text.
std::vector<std::string> HexStrings(const std::vector<std::uint8_t>& bytes, bool codePage) {
    const std::string_view all = AsBytes(bytes);
    const std::size_t zero = codePage ? 1 : 2;
    std::vector<std::string> strings;
    for (std::size_t pos = 0; pos + zero <= all.size();) {
        const std::size_t length = TextLength(all.substr(pos), codePage);
        if (length == 0) break;
        strings.push_back(DecodeText(all.substr(pos, length), codePage));
        pos += length + zero;
    }
    return strings;
}

std::optional<RegValue> ParseData(const std::string& data, bool codePage) {
    RegValue value;
    if (!data.empty() && data[0] == '"') {
        std::size_t pos = 0;
        auto text = ReadQuoted(data, pos);
        if (!text || !TrimSpaces(data.substr(pos)).empty()) return std::nullopt;
        value.type = RegType::String;
        value.text = *text;
        value.dataSize = text->size() + 1;
        return value;
    }
    if (data.rfind("dword:", 0) == 0) {
        const std::string digits = TrimSpaces(data.substr(6));
        const auto* end = digits.data() + digits.size();
        const auto result = std::from_chars(digits.data(), end, value.dword, 16);
        if (digits.empty() || digits.size() > 8 || result.ec != std::errc() || result.ptr != end)
            return std::nullopt;
        value.type = RegType::Dword;
        value.dataSize = 4;
        return value;
    }
    if (data.rfind("hex", 0) == 0) {
        unsigned type = 3;  // plain hex: is binary
        std::size_t colon = 3;
        if (data.size() > 3 && data[3] == '(') {
            const auto close = data.find(')', 4);
            if (close == std::string::npos) return std::nullopt;
            const auto* first = data.data() + 4;
            const auto* last = data.data() + close;
            const auto result = std::from_chars(first, last, type, 16);
            if (first == last || result.ec != std::errc() || result.ptr != last) return std::nullopt;
            colon = close + 1;
        }
        if (colon >= data.size() || data[colon] != ':') return std::nullopt;
        const auto bytes = ReadHexBytes(data.substr(colon + 1));
        if (!bytes) return std::nullopt;
        value.dataSize = bytes->size();
        if (type == 1 || type == 2) {
            value.type = type == 1 ? RegType::String : RegType::ExpandString;
            value.text = HexString(*bytes, codePage);
        } else if (type == 7) {
            value.type = RegType::MultiString;
            value.strings = HexStrings(*bytes, codePage);
        } else {
            value.type = RegType::Other;
        }
        return value;
    }
    return std::nullopt;
}

RegLine ParseLogicalLine(const std::string& raw, const std::string& joined, bool codePage) {
    RegLine line;
    line.raw = raw;
    const std::string text = TrimSpaces(joined);
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
        line.kind = RegLine::Kind::Key;
        line.name = text.substr(1, text.size() - 2);
        return line;
    }
    std::size_t pos = 0;
    auto name = ReadQuoted(text, pos);
    if (!name) return line;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    if (pos >= text.size() || text[pos] != '=') return line;
    auto value = ParseData(TrimSpaces(text.substr(pos + 1)), codePage);
    if (!value) return line;
    line.kind = RegLine::Kind::Value;
    line.name = *name;
    line.value = *value;
    return line;
}

// A text with a line end in it cannot be quoted on one line: it goes in hex(1) form, in the
// file's own form of hex strings, ending in its zero. Nothing when the text does not fit that form.
std::optional<std::string> HexTextData(const std::string& text, bool codePage) {
    const auto bytes = codePage ? Utf8ToWindows1251(text) : Utf8ToUtf16Le(text);
    if (!bytes) return std::nullopt;
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string data = "hex(1):";
    const std::string zero(codePage ? 1 : 2, '\0');
    for (const char c : *bytes + zero) {
        const auto byte = static_cast<unsigned char>(c);
        data += kDigits[byte >> 4];
        data += kDigits[byte & 0xF];
        data += ',';
    }
    data.pop_back();
    return data;
}

std::optional<std::string> FormatValueLine(const std::string& name, const RegValue& value, bool codePage) {
    std::string line = QuoteRegText(name) + "=";
    if (value.type == RegType::Dword) {
        static constexpr char kDigits[] = "0123456789abcdef";
        line += "dword:";
        for (int shift = 28; shift >= 0; shift -= 4) line += kDigits[(value.dword >> shift) & 0xF];
    } else if (value.text.find('\n') != std::string::npos) {
        const auto data = HexTextData(value.text, codePage);
        if (!data) return std::nullopt;
        line += *data;
    } else {
        line += QuoteRegText(value.text);
    }
    return line;
}

bool IsKeyLine(const RegLine& line, const std::string& keyPath) {
    return line.kind == RegLine::Kind::Key && EqualsIgnoringCase(line.name, keyPath);
}

}  // namespace

std::string QuoteRegText(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

RegDocument ParseRegText(const std::string& text) {
    RegDocument document;
    std::size_t pos = 0;
    // A UTF-8 byte order mark, and any repeat of it (or a UTF-16LE file's repeated mark, which
    // comes here as the same bytes): the file is written back with one mark at most, so a second
    // one left on the first line would change what that line reads as after a store.
    while (text.compare(pos, kUtf8Mark.size(), kUtf8Mark) == 0) pos += kUtf8Mark.size();
    const bool codePage = StartsWithCodePageHeader(std::string_view(text).substr(pos));
    std::string raw;
    std::string joined;
    bool continuing = false;
    while (pos < text.size()) {
        auto end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string physical = text.substr(pos, end - pos);
        pos = end + 1;
        // Every CR before the line end goes: the file is written back with LF ends, and a CR
        // kept at the end of a line would read as part of a CR LF end next time, so a line
        // this tool could not read before a store would read as a value after it.
        while (!physical.empty() && physical.back() == '\r') physical.pop_back();
        raw = continuing ? raw + "\n" + physical : physical;
        std::string part = continuing ? TrimSpaces(physical) : physical;
        // Long hex data goes on over several lines, each but the last ending in a backslash.
        const bool endsInBackslash = !part.empty() && part.back() == '\\';
        continuing = endsInBackslash && (continuing || part.find("=hex") != std::string::npos);
        if (continuing) part.pop_back();
        joined += part;
        if (!continuing) {
            document.lines.push_back(ParseLogicalLine(raw, joined, codePage));
            joined.clear();
        }
    }
    // The text ended inside a value that goes on over lines (a truncated file). Its raw text
    // gets the empty line that closes it, or a line written after it would be read as more of it.
    if (continuing) document.lines.push_back(ParseLogicalLine(raw + "\n", joined, codePage));
    return document;
}

std::string FormatRegText(const RegDocument& document) {
    std::string out;
    for (const auto& line : document.lines) out += line.raw + "\n";
    return out;
}

RegDocument ParseRegFile(const std::string& bytes) {
    const std::string_view all(bytes);
    RegEncoding encoding = RegEncoding::Utf8;
    bool mark = false;
    std::string text;
    if (all.substr(0, kUtf16LeMark.size()) == kUtf16LeMark) {
        encoding = RegEncoding::Utf16Le;
        text = Utf16LeToUtf8(all.substr(kUtf16LeMark.size()));
    } else if (all.substr(0, kUtf8Mark.size()) == kUtf8Mark) {
        mark = true;
        text = bytes;
    } else if (StartsWithCodePageHeader(all)) {
        encoding = RegEncoding::Windows1251;
        text = Windows1251ToUtf8(all);
    } else {
        text = bytes;
    }
    RegDocument document = ParseRegText(text);
    document.encoding = encoding;
    document.byteOrderMark = mark;
    const auto firstEnd = text.find('\n');
    document.crLfEnds = firstEnd == std::string::npos ? encoding != RegEncoding::Utf8
                                                       : firstEnd > 0 && text[firstEnd - 1] == '\r';
    return document;
}

std::optional<std::string> FormatRegFile(const RegDocument& document) {
    // Every line end, those inside a value that goes on over lines included.
    std::string text;
    for (const char c : FormatRegText(document)) {
        if (c == '\n' && document.crLfEnds) text += '\r';
        text += c;
    }
    switch (document.encoding) {
    case RegEncoding::Utf16Le: {
        auto units = Utf8ToUtf16Le(text);
        if (!units) return std::nullopt;
        return std::string(kUtf16LeMark) + *units;
    }
    case RegEncoding::Windows1251:
        return Utf8ToWindows1251(text);
    case RegEncoding::Utf8:
        break;
    }
    return document.byteOrderMark ? std::string(kUtf8Mark) + text : text;
}

const RegValue* FindRegValue(const RegDocument& document, const std::string& keyPath,
                             const std::string& name) {
    const RegValue* found = nullptr;
    bool inKey = false;
    for (const auto& line : document.lines) {
        if (line.kind == RegLine::Kind::Key) inKey = IsKeyLine(line, keyPath);
        else if (inKey && line.kind == RegLine::Kind::Value && EqualsIgnoringCase(line.name, name))
            found = &line.value;
    }
    return found;
}

bool SetRegValue(RegDocument& document, const std::string& keyPath, const std::string& name,
                 const std::vector<std::string>& earlierNames, const RegValue& value) {
    RegLine line;
    line.kind = RegLine::Kind::Value;
    line.name = name;
    line.value = value;
    const bool codePage = !document.lines.empty() && StartsWithCodePageHeader(document.lines.front().raw);
    const auto raw = FormatValueLine(name, value, codePage);
    if (!raw) return false;
    line.raw = *raw;

    bool inKey = false;
    bool replaced = false;
    std::optional<std::size_t> afterPrevious;
    std::optional<std::size_t> endOfKey;  // index after the key's last value line
    for (std::size_t i = 0; i < document.lines.size(); ++i) {
        auto& current = document.lines[i];
        if (current.kind == RegLine::Kind::Key) {
            inKey = IsKeyLine(current, keyPath);
            if (inKey) endOfKey = i + 1;
            continue;
        }
        if (!inKey) continue;
        if (current.kind == RegLine::Kind::Value) {
            endOfKey = i + 1;
            if (EqualsIgnoringCase(current.name, name)) {
                current = line;
                replaced = true;
            } else {
                for (const auto& earlier : earlierNames)
                    if (EqualsIgnoringCase(current.name, earlier)) afterPrevious = i + 1;
            }
        }
    }
    if (replaced) return true;
    if (!endOfKey) {
        if (document.lines.empty()) {
            RegLine header;
            header.raw = kFileHeader;
            document.lines.push_back(header);
        }
        if (!document.lines.back().raw.empty()) document.lines.push_back(RegLine{});
        RegLine key;
        key.kind = RegLine::Kind::Key;
        key.name = keyPath;
        key.raw = "[" + keyPath + "]";
        document.lines.push_back(key);
        document.lines.push_back(line);
        return true;
    }
    const std::size_t at = afterPrevious.value_or(*endOfKey);
    document.lines.insert(document.lines.begin() + static_cast<std::ptrdiff_t>(at), line);
    return true;
}
