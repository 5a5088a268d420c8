/*
 * Holds the process-wide image buffer and CRC accumulator, and plants the application checksum
 * into the image's last two programmed bytes before logging it.
 */
#include "programming/image.h"

#include "programming/hex_text.h"
#include "programming/log.h"

std::uint8_t ImageBuffer[ImageCapacity];
std::uint16_t CrcValue;

namespace {
constexpr std::size_t kChecksumOffset = AppAreaSize - 2;  // 0x3DFFE, low byte first
}

void CrcUpdate(std::uint8_t byte) {
    CrcValue = static_cast<std::uint16_t>(CrcValue ^ byte);
    for (int bit = 0; bit < 8; ++bit) {
        const bool carry = (CrcValue & 1u) != 0;
        CrcValue = static_cast<std::uint16_t>(CrcValue >> 1);
        if (carry) CrcValue = static_cast<std::uint16_t>(CrcValue ^ 0xA001u);
    }
}

void PlantImageChecksum(Log& log) {
    // Reset to 0xFFFF first: CrcValue is shared, so an earlier checksum's remainder would
    // otherwise carry in.
    CrcValue = 0xFFFF;
    for (std::size_t i = 0; i < kChecksumOffset; ++i) CrcUpdate(ImageBuffer[i]);
    ImageBuffer[kChecksumOffset] = static_cast<std::uint8_t>(CrcValue & 0xFFu);
    ImageBuffer[kChecksumOffset + 1] = static_cast<std::uint8_t>(CrcValue >> 8);
    log.AppendLine("CRC=0x" + FormatHex(CrcValue, 4));
}
