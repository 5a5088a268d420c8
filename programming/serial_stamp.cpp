/*
 * Reads a serial-number format from text, checks where in ImageBuffer a number of that format may
 * sit, encodes the number and writes it there. The two problem checks return a message or nothing.
 * StampSerialNumber repeats the fit and placement checks itself and writes nothing when either
 * fails. The placeholder check reads the image as loaded, so it belongs before the stamp, which
 * replaces those bytes.
 */
#include "programming/serial_stamp.h"

#include <charconv>
#include <cstring>

#include "programming/hex_text.h"
#include "programming/image.h"

namespace {
// The checksum takes the area's last two bytes, so a number must end at or before this offset.
constexpr std::uint32_t kChecksumOffset = AppAreaSize - 2;  // the number must end before it
// Highest multiplies by ten once per digit: 19 digits give 10^19 - 1, which is under 2^64, while
// 20 digits would overflow.
constexpr std::size_t kMostDigits = 19;                     // 10^19 - 1 still fits 64 bits
}  // namespace

std::size_t SerialFormat::Width() const {
    switch (kind) {
        case Kind::U32Le:
        case Kind::U32Be: return 4;
        case Kind::U16Le: return 2;
        case Kind::Ascii: return digits;
    }
    return 0;
}

std::uint64_t SerialFormat::Highest() const {
    switch (kind) {
        case Kind::U32Le:
        case Kind::U32Be: return 0xFFFFFFFFu;
        case Kind::U16Le: return 0xFFFFu;
        case Kind::Ascii: {
            // For ascii:3 the loop reaches 1000, and 999 is returned.
            std::uint64_t highest = 1;
            for (std::size_t i = 0; i < digits; ++i) highest *= 10;
            return highest - 1;
        }
    }
    return 0;
}

std::string SerialFormat::Name() const {
    switch (kind) {
        case Kind::U32Le: return "u32le";
        case Kind::U32Be: return "u32be";
        case Kind::U16Le: return "u16le";
        case Kind::Ascii: return "ascii:" + std::to_string(digits);
    }
    return "";
}

std::optional<SerialFormat> ParseSerialFormat(const std::string& text) {
    SerialFormat format;
    if (text == "u32le") format.kind = SerialFormat::Kind::U32Le;
    else if (text == "u32be") format.kind = SerialFormat::Kind::U32Be;
    else if (text == "u16le") format.kind = SerialFormat::Kind::U16Le;
    else if (text.rfind("ascii:", 0) == 0) {
        // rfind from position 0 can match only at the start, so this is a prefix test; the digit
        // count follows the six characters of "ascii:".
        const char* from = text.data() + 6;
        const char* end = text.data() + text.size();
        std::size_t digits = 0;
        const auto [at, error] = std::from_chars(from, end, digits);
        // Rejects "ascii:" with no digits, "ascii:8x" (at stops before the x), "ascii:0" and
        // "ascii:20".
        if (from == end || error != std::errc() || at != end || digits < 1 || digits > kMostDigits) return std::nullopt;
        format.kind = SerialFormat::Kind::Ascii;
        format.digits = digits;
    } else {
        return std::nullopt;
    }
    return format;
}

std::optional<std::string> SerialPlacementProblem(std::uint32_t address, const SerialFormat& format) {
    // The sum is taken in 64 bits so that an address near the top of uint32 plus the width cannot
    // wrap.
    const std::uint64_t end = std::uint64_t{address} + format.Width();
    const std::string where = "--serial-at 0x" + FormatHex(address, 5) + " (" + format.Name() + ", " +
                              std::to_string(format.Width()) + " bytes)";
    // A u32le four bytes below the checksum offset fits exactly; three bytes below, it ends one
    // byte past the offset and gets the third message.
    if (address >= AppAreaSize) return where + " is outside the application area 0x00000-0x3DFFF";
    if (address >= kChecksumOffset) return where + " is on the checksum field 0x3DFFE-0x3DFFF";
    if (end > kChecksumOffset) return where + " runs into the checksum field 0x3DFFE-0x3DFFF";
    return std::nullopt;
}

std::optional<std::string> SerialPlaceholderProblem(std::uint32_t address, const SerialFormat& format) {
    // This also keeps an address outside the area from being read from ImageBuffer.
    if (SerialPlacementProblem(address, format)) return std::nullopt;  // said by that check
    const std::uint8_t* bytes = ImageBuffer + address;
    const std::size_t width = format.Width();
    const auto all = [&](std::uint8_t value) {
        for (std::size_t i = 0; i < width; ++i)
            if (bytes[i] != value) return false;
        return true;
    };
    if (all(0xFF) || all(0x00)) return std::nullopt;
    std::string found;
    for (std::size_t i = 0; i < width; ++i) {
        if (i > 0) found += ' ';
        found += FormatHex(bytes[i], 2);
    }
    return "--serial-at 0x" + FormatHex(address, 5) + " (" + format.Name() + ", " + std::to_string(width) +
           " bytes) is over the image's own bytes " + found +
           ": the number would replace them; leave a placeholder of all 0xFF or all 0x00 there";
}

std::optional<std::vector<std::uint8_t>> SerialBytes(std::uint64_t number, const SerialFormat& format) {
    if (number > format.Highest()) return std::nullopt;
    std::vector<std::uint8_t> bytes(format.Width());
    switch (format.kind) {
        case SerialFormat::Kind::U32Le:
        case SerialFormat::Kind::U16Le:
            // Low byte first: 0x12345678 becomes 78 56 34 12.
            for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(number >> (8 * i));
            break;
        case SerialFormat::Kind::U32Be:
            for (std::size_t i = 0; i < bytes.size(); ++i)
                bytes[bytes.size() - 1 - i] = static_cast<std::uint8_t>(number >> (8 * i));
            break;
        case SerialFormat::Kind::Ascii:
            // Fills from the last digit back, so 42 in ascii:5 becomes "00042"; i-- > 0 stops
            // after index 0 without the unsigned index wrapping.
            for (std::size_t i = bytes.size(); i-- > 0;) {
                bytes[i] = static_cast<std::uint8_t>('0' + number % 10);
                number /= 10;
            }
            break;
    }
    return bytes;
}

void StampSerialNumber(std::uint32_t address, std::uint64_t number, const SerialFormat& format) {
    const std::optional<std::vector<std::uint8_t>> bytes = SerialBytes(number, format);
    // Either failure leaves the image untouched and reports nothing.
    if (!bytes || SerialPlacementProblem(address, format)) return;
    std::memcpy(ImageBuffer + address, bytes->data(), bytes->size());
}
