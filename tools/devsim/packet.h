#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

// The bootloader's side of the block link: what a block packet looks like and how the device
// judges one.
namespace devsim {

inline constexpr std::size_t PacketLength = 263;  // lead, 0x00, 3 address bytes, 256 data, CRC
inline constexpr std::size_t BlockBytes = 256;
inline constexpr std::size_t DataOffset = 5;
inline constexpr std::uint8_t LeadByte = 0xAA;  // also the start byte when it comes alone
inline constexpr std::uint32_t TopBlockAddress = 0x3DF00;  // highest block the tool programs
inline constexpr std::size_t FlashSize = 0x40000;           // 256 KiB, erased to 0xFF
inline constexpr std::size_t BlockReplyLength = 8;
inline constexpr std::uint8_t FailedStatus = 0x01;  // status byte of a reply to a bad packet

// The error code (reply byte 2) the device gives a packet it refuses.
enum class PacketError : std::uint8_t {
    None = 0,
    BadCrc = 1,      // CRC over bytes 1..260 does not match bytes 261..262
    BadFormat = 2,   // byte 1 is not 0x00
    BadAddress = 3,  // address not a multiple of 256, or above 0x3DF00
    Truncated = 4,   // the line fell silent before 263 bytes had come
};

struct PacketCheck {
    PacketError error = PacketError::None;
    std::uint32_t address = 0;  // bytes 2..4, big-endian, as sent (also when refused)
};

// Judges one frame that began with the lead byte. The CRC is checked first: when it fails,
// nothing else in the frame can be trusted.
PacketCheck CheckPacket(std::span<const std::uint8_t> frame);

}  // namespace devsim
