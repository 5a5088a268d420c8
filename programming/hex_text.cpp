/*
 * Builds an upper-case hex string digit by digit, then left-pads it with zeros.
 */
#include "programming/hex_text.h"

std::string FormatHex(std::uint32_t value, int width) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string digits;
    // A do-while, so zero still yields one digit, "0".
    do {
        digits.insert(digits.begin(), kDigits[value & 0xFu]);
        value >>= 4;
    } while (value != 0);
    if (static_cast<int>(digits.size()) < width)
        digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    return digits;
}
