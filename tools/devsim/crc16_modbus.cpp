/*
 * Computes a CRC-16 one bit at a time: it starts at 0xFFFF, XORs in each byte, then shifts right
 * eight times, XORing 0xA001 whenever the dropped bit was 1; an empty span returns 0xFFFF.
 */
#include "tools/devsim/crc16_modbus.h"

namespace devsim {

std::uint16_t Crc16Modbus(std::span<const std::uint8_t> bytes) {
    std::uint16_t crc = 0xFFFF;
    for (std::uint8_t byte : bytes) {
        crc = static_cast<std::uint16_t>(crc ^ byte);
        for (int bit = 0; bit < 8; ++bit) {
            const bool carry = (crc & 1U) != 0;
            crc = static_cast<std::uint16_t>(crc >> 1);
            if (carry) crc = static_cast<std::uint16_t>(crc ^ 0xA001U);
        }
    }
    return crc;
}

}  // namespace devsim
