/*
 * Computes the check that flash_check.h describes from one flash image.
 */
#include "tools/devsim/flash_check.h"

#include "tools/devsim/crc16_modbus.h"

namespace devsim {

FlashCheck CheckFlash(std::span<const std::uint8_t> flash) {
    FlashCheck check;
    check.computed = Crc16Modbus(flash.first(ChecksumOffset));
    // The low byte comes first: bytes 0x34, 0x12 give 0x1234.
    check.planted = static_cast<std::uint16_t>(flash[ChecksumOffset] | (flash[ChecksumOffset + 1] << 8));
    return check;
}

}  // namespace devsim
