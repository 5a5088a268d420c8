#include "settings/reg_file.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>
#include <utility>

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

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimSpaces(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Reads a quoted text at `pos` (which holds the opening quote); leaves pos after the closing one.
// The text between escapes is taken a stretch at a time.
std::optional<std::string> ReadQuoted(std::string_view s, std::size_t& pos) {
    if (pos >= s.size() || s[pos] != '"') return std::nullopt;
    std::string out;
    for (++pos;;) {
        // Without a quote further on there is no closing one, escaped or not.
        const auto quote = s.find('"', pos);
        if (quote == std::string_view::npos) return std::nullopt;
        const auto escape = s.substr(0, quote).find('\\', pos);
        if (escape == std::string_view::npos) {
            out.append(s.data() + pos, quote - pos);
            pos = quote + 1;
            return out;
        }
        // A backslash takes the character after it as it is, a quote included.
        out.append(s.data() + pos, escape - pos);
        out += s[escape + 1];
        pos = escape + 2;
    }
}

std::optional<std::vector<std::uint8_t>> ReadHexBytes(std::string_view s) {
    std::vector<std::uint8_t> bytes;
    std::size_t pos = 0;
    const std::string_view body = TrimSpaces(s);
    if (body.empty()) return bytes;
    bytes.reserve(body.size() / 3 + 1);  // "xx," a byte
    while (pos <= body.size()) {
        const auto comma = body.find(',', pos);
        const std::string_view item =
            TrimSpaces(body.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
        unsigned byte = 0;
        const auto* end = item.data() + item.size();
        const auto result = std::from_chars(item.data(), end, byte, 16);
        if (item.empty() || item.size() > 2 || result.ec != std::errc() || result.ptr != end)
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(byte));
        if (comma == std::string_view::npos) break;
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

// Fills `value` from the data after "=", already without spaces at either end; false when the
// data is of no form this tool reads.
bool ParseData(std::string_view data, bool codePage, RegValue& value) {
    if (!data.empty() && data[0] == '"') {
        std::size_t pos = 0;
        auto text = ReadQuoted(data, pos);
        if (!text || !TrimSpaces(data.substr(pos)).empty()) return false;
        value.type = RegType::String;
        value.dataSize = text->size() + 1;
        value.text = std::move(*text);
        return true;
    }
    if (data.starts_with("dword:")) {
        const std::string_view digits = TrimSpaces(data.substr(6));
        const auto* end = digits.data() + digits.size();
        const auto result = std::from_chars(digits.data(), end, value.dword, 16);
        if (digits.empty() || digits.size() > 8 || result.ec != std::errc() || result.ptr != end)
            return false;
        value.type = RegType::Dword;
        value.dataSize = 4;
        return true;
    }
    if (data.starts_with("hex")) {
        unsigned type = 3;  // plain hex: is binary
        std::size_t colon = 3;
        if (data.size() > 3 && data[3] == '(') {
            const auto close = data.find(')', 4);
            if (close == std::string_view::npos) return false;
            const auto* first = data.data() + 4;
            const auto* last = data.data() + close;
            const auto result = std::from_chars(first, last, type, 16);
            if (first == last || result.ec != std::errc() || result.ptr != last) return false;
            colon = close + 1;
        }
        if (colon >= data.size() || data[colon] != ':') return false;
        const auto bytes = ReadHexBytes(data.substr(colon + 1));
        if (!bytes) return false;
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
        return true;
    }
    return false;
}

// `joined` is the logical line's text, its continuations joined; `raw` goes into the line as it is.
RegLine ParseLogicalLine(std::string raw, std::string_view joined, bool codePage) {
    RegLine line;
    line.raw = std::move(raw);
    const std::string_view text = TrimSpaces(joined);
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
    RegValue value;
    if (!ParseData(TrimSpaces(text.substr(pos + 1)), codePage, value)) return line;
    line.kind = RegLine::Kind::Value;
    line.name = std::move(*name);
    line.value = std::move(value);
    return line;
}

// The text level on text of any length, without a copy of it.
RegDocument ParseText(std::string_view text) {
    RegDocument document;
    std::size_t pos = 0;
    // A UTF-8 byte order mark, and any repeat of it (or a UTF-16LE file's repeated mark, which
    // comes here as the same bytes): the file is written back with one mark at most, so a second
    // one left on the first line would change what that line reads as after a store.
    while (text.substr(pos).starts_with(kUtf8Mark)) pos += kUtf8Mark.size();
    const bool codePage = StartsWithCodePageHeader(text.substr(pos));
    std::size_t lineCount = 1;
    for (auto at = text.find('\n', pos); at != std::string_view::npos; at = text.find('\n', at + 1))
        ++lineCount;
    document.lines.reserve(lineCount);
    // Only a value that goes on over lines gathers its raw text and its joined data here; every
    // other line is parsed straight from the text.
    std::string raw;
    std::string joined;
    bool continuing = false;
    while (pos < text.size()) {
        auto end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view physical = text.substr(pos, end - pos);
        pos = end + 1;
        // Every CR before the line end goes: the file is written back with LF ends, and a CR
        // kept at the end of a line would read as part of a CR LF end next time, so a line
        // this tool could not read before a store would read as a value after it.
        while (!physical.empty() && physical.back() == '\r') physical.remove_suffix(1);
        std::string_view part = continuing ? TrimSpaces(physical) : physical;
        // Long hex data goes on over several lines, each but the last ending in a backslash.
        const bool endsInBackslash = !part.empty() && part.back() == '\\';
        const bool wasContinuing = continuing;
        continuing = endsInBackslash && (continuing || part.find("=hex") != std::string_view::npos);
        if (continuing) part.remove_suffix(1);
        if (!wasContinuing && !continuing) {
            document.lines.push_back(ParseLogicalLine(std::string(physical), part, codePage));
            continue;
        }
        if (wasContinuing) {
            raw += '\n';
            raw += physical;
            joined += part;
        } else {
            raw.assign(physical);
            joined.assign(part);
        }
        if (!continuing) {
            document.lines.push_back(ParseLogicalLine(std::move(raw), joined, codePage));
            raw.clear();
            joined.clear();
        }
    }
    // The text ended inside a value that goes on over lines (a truncated file). Its raw text
    // gets the empty line that closes it, or a line written after it would be read as more of it.
    if (continuing) document.lines.push_back(ParseLogicalLine(raw + "\n", joined, codePage));
    return document;
}

// A text with a line end in it cannot be quoted on one line: it goes in hex(1) form, in the
// file's own form of hex strings, ending in its zero. Nothing when the text does not fit that form.
std::optional<std::string> HexTextData(const std::string& text, bool codePage) {
    auto bytes = codePage ? Utf8ToWindows1251(text) : Utf8ToUtf16Le(text);
    if (!bytes) return std::nullopt;
    bytes->append(codePage ? 1 : 2, '\0');
    static constexpr char kDigits[] = "0123456789abcdef";
    static constexpr std::string_view kType = "hex(1):";
    // "xx," for every byte but the last, which has no comma after it.
    std::string data(kType.size() + bytes->size() * 3 - 1, ',');
    kType.copy(data.data(), kType.size());
    std::size_t at = kType.size();
    for (const char c : *bytes) {
        const auto byte = static_cast<unsigned char>(c);
        data[at] = kDigits[byte >> 4];
        data[at + 1] = kDigits[byte & 0xF];
        at += 3;
    }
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

bool IsKeyLine(const RegLine& line, std::string_view keyPath) {
    return line.kind == RegLine::Kind::Key && EqualsIgnoringCase(line.name, keyPath);
}

}  // namespace

std::string QuoteRegText(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

RegDocument ParseRegText(const std::string& text) { return ParseText(text); }

std::string FormatRegText(const RegDocument& document) {
    std::size_t size = 0;
    for (const auto& line : document.lines) size += line.raw.size() + 1;
    std::string out;
    out.reserve(size);
    for (const auto& line : document.lines) {
        out += line.raw;
        out += '\n';
    }
    return out;
}

RegDocument ParseRegFile(const std::string& bytes) {
    const std::string_view all(bytes);
    RegEncoding encoding = RegEncoding::Utf8;
    bool mark = false;
    // A UTF-8 file is parsed from its bytes as they are; only another encoding makes a text.
    std::string decoded;
    std::string_view text = all;
    if (all.starts_with(kUtf16LeMark)) {
        encoding = RegEncoding::Utf16Le;
        decoded = Utf16LeToUtf8(all.substr(kUtf16LeMark.size()));
        text = decoded;
    } else if (all.starts_with(kUtf8Mark)) {
        mark = true;
    } else if (StartsWithCodePageHeader(all)) {
        encoding = RegEncoding::Windows1251;
        decoded = Windows1251ToUtf8(all);
        text = decoded;
    }
    RegDocument document = ParseText(text);
    document.encoding = encoding;
    document.byteOrderMark = mark;
    const auto firstEnd = text.find('\n');
    document.crLfEnds = firstEnd == std::string_view::npos ? encoding != RegEncoding::Utf8
                                                            : firstEnd > 0 && text[firstEnd - 1] == '\r';
    return document;
}

std::optional<std::string> FormatRegFile(const RegDocument& document) {
    const std::string_view lineEnd = document.crLfEnds ? "\r\n" : "\n";
    const bool utf8Mark = document.encoding == RegEncoding::Utf8 && document.byteOrderMark;
    std::size_t size = utf8Mark ? kUtf8Mark.size() : 0;
    for (const auto& line : document.lines) size += line.raw.size() + lineEnd.size();
    std::string text;
    text.reserve(size);
    if (utf8Mark) text += kUtf8Mark;
    // Every line end, those inside a value that goes on over lines included.
    for (const auto& line : document.lines) {
        const std::string_view raw = line.raw;
        for (std::size_t pos = 0;;) {
            const auto end = raw.find('\n', pos);
            text += raw.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
            text += lineEnd;
            if (end == std::string_view::npos) break;
            pos = end + 1;
        }
    }
    switch (document.encoding) {
    case RegEncoding::Utf16Le: {
        const auto units = Utf8ToUtf16Le(text);
        if (!units) return std::nullopt;
        std::string bytes;
        bytes.reserve(kUtf16LeMark.size() + units->size());
        bytes += kUtf16LeMark;
        bytes += *units;
        return bytes;
    }
    case RegEncoding::Windows1251:
        return Utf8ToWindows1251(text);
    case RegEncoding::Utf8:
        break;
    }
    return text;
}

const RegValue* FindRegValue(const RegDocument& document, std::string_view keyPath,
                             std::string_view name) {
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
                 std::span<const std::string> earlierNames, const RegValue& value) {
    RegLine line;
    line.kind = RegLine::Kind::Value;
    line.name = name;
    line.value = value;
    const bool codePage = !document.lines.empty() && StartsWithCodePageHeader(document.lines.front().raw);
    auto raw = FormatValueLine(name, value, codePage);
    if (!raw) return false;
    line.raw = std::move(*raw);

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
        document.lines.push_back(std::move(key));
        document.lines.push_back(std::move(line));
        return true;
    }
    const std::size_t at = afterPrevious.value_or(*endOfKey);
    document.lines.insert(document.lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
    return true;
}
