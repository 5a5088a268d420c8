#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

// The bootloader's last guard before it starts the application: the CRC-16/MODBUS of its
// flash from address 0 to 0x3DFFD must equal the two bytes the tool planted at 0x3DFFE (low
// byte) and 0x3DFFF (high byte). A block that never arrived, or arrived with another block's
// data, shows here however well every single reply looked.
namespace devsim {

inline constexpr std::size_t ChecksumOffset = 0x3DFFE;  // low byte here, high byte next

struct FlashCheck {
    std::uint16_t computed = 0;  // over the flash from 0 up to the checksum
    std::uint16_t planted = 0;   // what the flash holds at ChecksumOffset
    bool Passed() const { return computed == planted; }
};

// `flash` holds at least ChecksumOffset + 2 bytes.
FlashCheck CheckFlash(std::span<const std::uint8_t> flash);

}  // namespace devsim
