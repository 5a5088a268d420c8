#pragma once
// The serial number a board finds in its flash, read the way the application on it would:
// for tests that compare what each unit received with what the tool handed out.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace devsim {

struct SerialLayout {
    enum class Kind { U32Le, U32Be, U16Le, Ascii } kind = Kind::U32Le;
    std::size_t digits = 0;  // Ascii
};

// "u32le", "u32be", "u16le", "ascii:N"; throws std::invalid_argument for anything else.
SerialLayout ParseSerialLayout(std::string_view text);

// The number at `address`; nothing when the bytes are no number of the layout (an ascii
// byte that is not a digit) or the place is outside the flash.
std::optional<std::uint64_t> ReadSerial(std::span<const std::uint8_t> flash, std::uint32_t address,
                                        const SerialLayout& layout);

}  // namespace devsim
