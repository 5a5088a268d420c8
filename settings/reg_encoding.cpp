#include "settings/reg_encoding.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Writes the character's UTF-8 bytes at `out` and returns the position after them. The
// conversions write into a text sized for the longest outcome and cut it to length at the end,
// so that no byte is appended one at a time.
char* PutUtf8(char* out, char32_t c) {
    if (c < 0x80) {
        *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | (c >> 6));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (c >> 12));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (c >> 18));
        *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Text in these files is nearly all ASCII: eight bytes are tested at once, and a run of them
// is copied whole.
constexpr std::size_t kWord = sizeof(std::uint64_t);

std::uint64_t LoadWord(const char* at) {
    std::uint64_t word = 0;
    std::memcpy(&word, at, kWord);
    return word;
}

bool IsAsciiWord(const char* at) { return (LoadWord(at) & 0x8080808080808080u) == 0; }

// Four UTF-16LE code units below U+0080.
bool IsAsciiUnits(const char* at) { return (LoadWord(at) & 0xFF80FF80FF80FF80u) == 0; }

// The next character of UTF-8 text at `pos`, which moves past it; nothing for a sequence that
// is cut short, overlong or past U+10FFFF. Surrogate values are taken, as Utf16LeToUtf8 writes them.
std::optional<char32_t> NextCharacter(std::string_view text, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length = 0;
    char32_t c = 0;
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    if (lead >= 0xC2 && lead < 0xE0) {
        length = 2;
        c = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        length = 3;
        c = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead < 0xF5) {
        length = 4;
        c = lead & 0x07u;
    } else {
        return std::nullopt;
    }
    if (text.size() - pos < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (next & 0x3Fu);
    }
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kLeast[length] || c > 0x10FFFF) return std::nullopt;
    pos += length;
    return c;
}

char* PutUnit(char* out, char32_t unit) {
    *out++ = static_cast<char>(unit & 0xFF);
    *out++ = static_cast<char>((unit >> 8) & 0xFF);
    return out;
}

// The characters of bytes 0x80 to 0xBF; 0xC0 to 0xFF are U+0410 to U+044F in order.
constexpr std::array<char16_t, 64> kUpperHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

constexpr char32_t Windows1251Character(unsigned char byte) {
    if (byte < 0x80) return byte;
    if (byte >= 0xC0) return char32_t{0x0410} + (byte - 0xC0u);
    return kUpperHalf[byte - 0x80u];
}

// The upper half's UTF-8 forms, so that a byte is read by one look-up.
struct Utf8Form {
    std::array<char, 3> bytes{};
    std::size_t length = 0;
};

constexpr std::array<Utf8Form, 128> MakeUtf8Forms() {
    std::array<Utf8Form, 128> forms{};
    for (std::size_t i = 0; i < forms.size(); ++i) {
        const char32_t c = Windows1251Character(static_cast<unsigned char>(0x80 + i));
        auto& form = forms[i];
        if (c < 0x800) {
            form.bytes = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F)), 0};
            form.length = 2;
        } else {
            form.bytes = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                          static_cast<char>(0x80 | (c & 0x3F))};
            form.length = 3;
        }
    }
    return forms;
}

constexpr std::array<Utf8Form, 128> kUtf8Forms = MakeUtf8Forms();

// The way back: the upper half's characters in order, each with its byte.
struct CodePageByte {
    char16_t character = 0;
    unsigned char byte = 0;
};

constexpr std::array<CodePageByte, 128> MakeReverseTable() {
    std::array<CodePageByte, 128> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto byte = static_cast<unsigned char>(0x80 + i);
        table[i] = {static_cast<char16_t>(Windows1251Character(byte)), byte};
    }
    std::sort(table.begin(), table.end(),
              [](const CodePageByte& a, const CodePageByte& b) { return a.character < b.character; });
    return table;
}

constexpr std::array<CodePageByte, 128> kReverseTable = MakeReverseTable();

std::optional<unsigned char> Windows1251Byte(char32_t c) {
    if (c < 0x80) return static_cast<unsigned char>(c);
    if (c >= 0x0410 && c <= 0x044F) return static_cast<unsigned char>(0xC0 + (c - 0x0410));
    const auto found = std::lower_bound(kReverseTable.begin(), kReverseTable.end(), c,
                                        [](const CodePageByte& entry, char32_t value) { return entry.character < value; });
    if (found == kReverseTable.end() || found->character != c) return std::nullopt;
    return found->byte;
}

}  // namespace

std::string Utf16LeToUtf8(std::string_view bytes) {
    // A unit gives at most three bytes (a pair of them four).
    std::string out(bytes.size() / 2 * 3, '\0');
    char* at = out.data();
    const auto unitAt = [&bytes](std::size_t i) {
        return static_cast<char32_t>(static_cast<unsigned char>(bytes[i]) |
                                     (static_cast<unsigned char>(bytes[i + 1]) << 8));
    };
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        if (bytes.size() - i >= kWord && IsAsciiUnits(bytes.data() + i)) {
            for (std::size_t k = 0; k < kWord; k += 2) *at++ = bytes[i + k];
            i += kWord - 2;
            continue;
        }
        char32_t unit = unitAt(i);
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
            const char32_t low = unitAt(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        at = PutUtf8(at, unit);
    }
    out.resize(static_cast<std::size_t>(at - out.data()));
    return out;
}

std::optional<std::string> Utf8ToUtf16Le(std::string_view text) {
    // A byte gives at most two (a four-byte character gives four).
    std::string out(text.size() * 2, '\0');
    char* at = out.data();
    for (std::size_t pos = 0; pos < text.size();) {
        if (text.size() - pos >= kWord && IsAsciiWord(text.data() + pos)) {
            for (std::size_t k = 0; k < kWord; ++k) {
                *at++ = text[pos + k];
                *at++ = 0;
            }
            pos += kWord;
            continue;
        }
        const auto c = NextCharacter(text, pos);
        if (!c) return std::nullopt;
        if (*c < 0x10000) {
            at = PutUnit(at, *c);
        } else {
            at = PutUnit(at, 0xD800 + ((*c - 0x10000) >> 10));
            at = PutUnit(at, 0xDC00 + ((*c - 0x10000) & 0x3FF));
        }
    }
    out.resize(static_cast<std::size_t>(at - out.data()));
    return out;
}

std::string Windows1251ToUtf8(std::string_view bytes) {
    // The exact length first: a text three times as long as the bytes, for the longest outcome,
    // would mostly be memory written once for nothing.
    std::size_t length = bytes.size();
    for (std::size_t pos = 0; pos < bytes.size();) {
        if (bytes.size() - pos >= kWord && IsAsciiWord(bytes.data() + pos)) {
            pos += kWord;
            continue;
        }
        const auto byte = static_cast<unsigned char>(bytes[pos++]);
        if (byte >= 0x80) length += kUtf8Forms[byte - 0x80u].length - 1;
    }
    std::string out(length, '\0');
    char* at = out.data();
    for (std::size_t pos = 0; pos < bytes.size();) {
        if (bytes.size() - pos >= kWord && IsAsciiWord(bytes.data() + pos)) {
            std::memcpy(at, bytes.data() + pos, kWord);
            at += kWord;
            pos += kWord;
            continue;
        }
        const auto byte = static_cast<unsigned char>(bytes[pos++]);
        if (byte < 0x80) {
            *at++ = static_cast<char>(byte);
            continue;
        }
        const Utf8Form& form = kUtf8Forms[byte - 0x80u];
        std::memcpy(at, form.bytes.data(), form.length);
        at += form.length;
    }
    out.resize(static_cast<std::size_t>(at - out.data()));
    return out;
}

std::optional<std::string> Utf8ToWindows1251(std::string_view text) {
    std::string out(text.size(), '\0');
    char* at = out.data();
    for (std::size_t pos = 0; pos < text.size();) {
        if (text.size() - pos >= kWord && IsAsciiWord(text.data() + pos)) {
            std::memcpy(at, text.data() + pos, kWord);
            at += kWord;
            pos += kWord;
            continue;
        }
        const auto c = NextCharacter(text, pos);
        if (!c) return std::nullopt;
        const auto byte = Windows1251Byte(*c);
        if (!byte) return std::nullopt;
        *at++ = static_cast<char>(*byte);
    }
    out.resize(static_cast<std::size_t>(at - out.data()));
    return out;
}
