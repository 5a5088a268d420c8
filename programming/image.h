#pragma once
#include <cstddef>
#include <cstdint>

class Log;

inline constexpr std::size_t ImageCapacity = 0x40000;  // 262144: the whole flash
inline constexpr std::size_t AppAreaSize = 0x3E000;    // 253952: what is programmed

// Byte i holds flash address i. Lives for the whole process.
extern std::uint8_t ImageBuffer[ImageCapacity];
// The one CRC-16/MODBUS accumulator every checksum of the protocol shares.
extern std::uint16_t CrcValue;

// Folds one byte into CrcValue (reflected polynomial 0xA001).
void CrcUpdate(std::uint8_t byte);
// Checksums offsets 0..0x3DFFD, stores the CRC little-endian at 0x3DFFE, logs "CRC=0xXXXX".
void PlantImageChecksum(Log& log);
