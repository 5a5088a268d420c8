#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Cuts the byte stream from the tool into frames: block packets and start bytes.
//
// Bytes that arrive while no frame is open and are not the lead byte 0xAA are dropped (the
// device hunts for the next lead byte). A lead byte opens a frame; the frame is a packet once
// it holds 263 bytes. The start byte is the same 0xAA with nothing after it, so a frame that
// still holds only its lead byte when the line has been quiet for the start silence is the
// start byte; a longer frame that falls quiet is a truncated packet. The tool writes a packet
// in one burst (at line rate a byte comes every 87 us at 115200 baud), so a silence of 20 ms
// never splits a packet.
namespace devsim {

using SteadyTime = std::chrono::steady_clock::time_point;

struct Frame {
    enum class Kind { Packet, StartByte, Truncated };
    Kind kind = Kind::Packet;
    std::vector<std::uint8_t> bytes;
    SteadyTime firstByte;
    SteadyTime lastByte;
};

class FrameAssembler {
public:
    explicit FrameAssembler(std::chrono::nanoseconds startSilence) : silence_(startSilence) {}

    // Takes bytes that arrived at `now`; appends every packet they complete to `out`.
    void Feed(std::span<const std::uint8_t> bytes, SteadyTime now, std::vector<Frame>& out);
    // Closes the open frame if the line has been quiet for the start silence by `now`.
    void Tick(SteadyTime now, std::vector<Frame>& out);
    // When Tick() must next be called, if a frame is open.
    std::optional<SteadyTime> Deadline() const;
    // Bytes dropped while hunting for a lead byte.
    std::size_t DroppedBytes() const { return dropped_; }

private:
    std::chrono::nanoseconds silence_;
    Frame open_;
    bool isOpen_ = false;
    std::size_t dropped_ = 0;
};

}  // namespace devsim
