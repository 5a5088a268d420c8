/*
 * Runs the assembler as a small state machine. Feed() and Tick() both close frames into the
 * caller's vector, and Deadline() tells the caller's loop when Tick() is next needed.
 */
#include "tools/devsim/frame_assembler.h"

#include <utility>

#include "tools/devsim/packet.h"

namespace devsim {

void FrameAssembler::Feed(std::span<const std::uint8_t> bytes, SteadyTime now,
                          std::vector<Frame>& out) {
    // A quiet spell that ended before these bytes closes the frame first.
    Tick(now, out);
    for (std::uint8_t byte : bytes) {
        if (!isOpen_) {
            if (byte != LeadByte) {
                ++dropped_;
                continue;
            }
            // Frames are stamped with the time of the whole chunk, so firstByte and lastByte only
            // say when Feed() was called.
            open_ = Frame{};
            open_.firstByte = now;
            isOpen_ = true;
        }
        open_.bytes.push_back(byte);
        open_.lastByte = now;
        if (open_.bytes.size() == PacketLength) {
            open_.kind = Frame::Kind::Packet;
            out.push_back(std::move(open_));
            isOpen_ = false;
        }
    }
}

void FrameAssembler::Tick(SteadyTime now, std::vector<Frame>& out) {
    if (!isOpen_ || now - open_.lastByte < silence_) return;
    // A frame of exactly one byte is the start byte; 2 to 262 bytes make a truncated packet.
    open_.kind = open_.bytes.size() == 1 ? Frame::Kind::StartByte : Frame::Kind::Truncated;
    out.push_back(std::move(open_));
    isOpen_ = false;
}

std::optional<SteadyTime> FrameAssembler::Deadline() const {
    if (!isOpen_) return std::nullopt;
    return open_.lastByte + silence_;
}

}  // namespace devsim
