#pragma once
// What a loaded image holds that the run will not send as it is: bytes in the bootloader's
// area (loaded, never sent), bytes in the checksum field (replaced by the checksum), and an
// application area with nothing in it. Each is looked at in ImageBuffer before any port is
// touched, so that an operator who picked the wrong file learns it before the run.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "port/message_language.h"

// Bytes of a range that are not 0xFF (erased flash): how many, and the first and last.
struct ProgrammedBytes {
    std::size_t count = 0;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
};
// The bytes of ImageBuffer in [from, to) that are not 0xFF; count 0 when there are none.
ProgrammedBytes ProgrammedBytesIn(std::uint32_t from, std::uint32_t to);

// "333 bytes at 0x3E000-0x3E14C lie in the bootloader's area and are not sent", or nothing
// when 0x3E000-0x3FFFF is all 0xFF.
std::optional<std::string> BootloaderAreaWarning(Language language);

// The checksum ImageBuffer's application area will carry (CRC-16/MODBUS of 0x00000-0x3DFFD).
std::uint16_t ApplicationChecksum();

// When the image holds bytes other than 0xFF in the checksum field 0x3DFFE-0x3DFFF that
// differ from the checksum planted there, the line naming them; else nothing.
std::optional<std::string> ChecksumFieldWarning(Language language);

// The refusal of an image whose application area 0x00000-0x3DFFF holds nothing but 0xFF:
// it would program an erased device and call it a success. Nothing when it holds something.
std::optional<std::string> EmptyApplicationRefusal(Language language);
