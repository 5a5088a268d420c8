/*
 * Parses the layout named on the command line and reads a serial number from a flash image by that
 * layout. Binary layouts take 2 or 4 bytes; ascii:N takes N decimal digits.
 */
#include "tools/devsim/serial_read.h"

#include <stdexcept>
#include <string>

namespace devsim {

SerialLayout ParseSerialLayout(std::string_view text) {
    SerialLayout layout;
    if (text == "u32le") layout.kind = SerialLayout::Kind::U32Le;
    else if (text == "u32be") layout.kind = SerialLayout::Kind::U32Be;
    else if (text == "u16le") layout.kind = SerialLayout::Kind::U16Le;
    else if (text.substr(0, 6) == "ascii:" && text.size() > 6 && text.size() <= 8) {
        // The size limit allows at most two characters after the colon, so only ascii:1 through
        // ascii:19 get through: ascii:0 fails the range check below, and ascii:20 fails it too.
        layout.kind = SerialLayout::Kind::Ascii;
        for (const char c : text.substr(6)) {
            if (c < '0' || c > '9') throw std::invalid_argument("bad --serial-format " + std::string(text));
            layout.digits = layout.digits * 10 + static_cast<std::size_t>(c - '0');
        }
        // 19 digits stay below 2^64, so the number read cannot overflow.
        if (layout.digits < 1 || layout.digits > 19) throw std::invalid_argument("bad --serial-format " + std::string(text));
    } else {
        throw std::invalid_argument("bad --serial-format " + std::string(text));
    }
    return layout;
}

std::optional<std::uint64_t> ReadSerial(std::span<const std::uint8_t> flash, std::uint32_t address,
                                        const SerialLayout& layout) {
    const std::size_t width = layout.kind == SerialLayout::Kind::Ascii ? layout.digits
                              : layout.kind == SerialLayout::Kind::U16Le ? 2
                                                                          : 4;
    // Widened to size_t before adding, so an address near 2^32 cannot wrap past the bounds check.
    if (std::size_t{address} + width > flash.size()) return std::nullopt;
    const auto at = flash.subspan(address, width);
    std::uint64_t number = 0;
    switch (layout.kind) {
        case SerialLayout::Kind::U32Le:
        case SerialLayout::Kind::U16Le:
            // Little-endian bytes are read from the last down: 0x78 0x56 0x34 0x12 give
            // 0x12345678.
            for (std::size_t i = width; i-- > 0;) number = number << 8 | at[i];
            return number;
        case SerialLayout::Kind::U32Be:
            for (const std::uint8_t byte : at) number = number << 8 | byte;
            return number;
        case SerialLayout::Kind::Ascii:
            for (const std::uint8_t byte : at) {
                if (byte < '0' || byte > '9') return std::nullopt;
                number = number * 10 + (byte - '0');
            }
            return number;
    }
    return std::nullopt;
}

}  // namespace devsim
