/*
 * Judges a frame in a fixed order, so each refusal carries the error code of the first check it
 * fails.
 */
#include "tools/devsim/packet.h"

#include "tools/devsim/crc16_modbus.h"

namespace devsim {

PacketCheck CheckPacket(std::span<const std::uint8_t> frame) {
    PacketCheck check;
    // The address is read whenever bytes 2..4 are present, so a truncated frame of 5 or more bytes
    // still reports it.
    if (frame.size() >= DataOffset) {
        check.address = (std::uint32_t{frame[2]} << 16) | (std::uint32_t{frame[3]} << 8) |
                        std::uint32_t{frame[4]};
    }
    if (frame.size() != PacketLength) {
        check.error = PacketError::Truncated;
        return check;
    }
    const std::uint16_t sent =
        static_cast<std::uint16_t>(frame[PacketLength - 2] | (frame[PacketLength - 1] << 8));
    if (Crc16Modbus(frame.subspan(1, PacketLength - 3)) != sent) {
        check.error = PacketError::BadCrc;
    } else if (frame[1] != 0x00) {
        check.error = PacketError::BadFormat;
    } else if (check.address % BlockBytes != 0 || check.address > TopBlockAddress) {
        check.error = PacketError::BadAddress;
    }
    return check;
}

}  // namespace devsim
