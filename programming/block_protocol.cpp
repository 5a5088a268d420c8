#include "programming/block_protocol.h"

#include <algorithm>

#include "port/serial_port.h"
#include "programming/clock.h"
#include "programming/image.h"
#include "programming/input_wait.h"

std::uint8_t BlockPacket[PacketBufferSize];
std::uint8_t ReplyBuffer[ReplyBufferSize];
std::uint16_t ReplyLength;

namespace {
constexpr std::size_t kMinBlockReply = 8;
constexpr std::uint8_t kStatusWritten = 0x00;
constexpr std::uint8_t kStartVerdictSuccess = 0xBB;
}  // namespace

void BuildBlockPacket(std::uint32_t address) {
    BlockPacket[0] = LeadByte;
    BlockPacket[1] = 0x00;
    BlockPacket[2] = static_cast<std::uint8_t>((address >> 16) & 0xFFu);
    BlockPacket[3] = static_cast<std::uint8_t>((address >> 8) & 0xFFu);
    BlockPacket[4] = static_cast<std::uint8_t>(address & 0xFFu);
    std::copy_n(ImageBuffer + address, BlockSize, BlockPacket + 5);
    // The lead byte is not covered: the CRC runs over the zero byte, the address and the data.
    CrcValue = 0xFFFF;
    for (std::size_t i = 1; i <= 4 + BlockSize; ++i) CrcUpdate(BlockPacket[i]);
    BlockPacket[261] = static_cast<std::uint8_t>(CrcValue & 0xFFu);
    BlockPacket[262] = static_cast<std::uint8_t>(CrcValue >> 8);
}

std::uint16_t ReadReply(SerialPort& port, Clock& clock) {
    return ReadReply(port, clock, ContinuousPolling());
}

std::uint16_t ReadReply(SerialPort& port, Clock& clock, InputWait& wait) {
    std::uint32_t start = clock.TickCount();
    std::uint32_t limit = FirstByteLimitMs;
    std::uint32_t lookAt = start + LookEveryMs;
    std::size_t lastSeen = 0;
    // Whatever arrived before this point (an early answer, line noise) is not this reply.
    port.PortPurgeInput();
    for (;;) {
        const std::uint32_t now = clock.TickCount();
        // Unsigned difference: a wrap of the 32-bit counter does not disturb it.
        const std::uint32_t elapsed = static_cast<std::uint32_t>(now - start);
        if (elapsed >= limit) break;
        if (static_cast<std::int32_t>(now - lookAt) >= 0) {
            lookAt = now + LookEveryMs;
            if (wait.CollectionCut()) break;
        }
        const std::size_t pending = port.PortPendingBytes();
        if (pending > lastSeen) {
            limit = QuietGapMs;
            start = clock.TickCount();
        }
        lastSeen = pending;
        // No reply is longer than the buffer: a line that keeps sending has said all it can.
        if (pending >= ReplyBufferSize) break;
        // The limit runs out at the instant the counter reaches start + limit, not a whole
        // limit after this look: a wait of "the milliseconds left" from somewhere inside a
        // tick would overshoot the end of the quiet gap. The wait ends at the next look too.
        const auto end = static_cast<std::uint32_t>(start + limit);
        wait.WaitForInput(clock, static_cast<std::int32_t>(lookAt - end) < 0 ? lookAt : end);
    }
    const std::size_t pending = port.PortPendingBytes();
    const std::size_t wanted = std::min(pending, ReplyBufferSize);
    const std::size_t got = std::min(port.PortRead(ReplyBuffer, wanted), wanted);
    // A reply longer than the buffer is garbage anyway; drop the rest rather than let it
    // spill into the next collection.
    if (pending > ReplyBufferSize) port.PortPurgeInput();
    ReplyLength = static_cast<std::uint16_t>(got);
    return ReplyLength;
}

BlockReplyCheck CheckBlockReply() {
    if (ReplyLength < kMinBlockReply) return {BlockOutcome::Short, 0};
    if (ReplyLength == BlockPacketLength && std::equal(ReplyBuffer, ReplyBuffer + ReplyLength, BlockPacket))
        return {BlockOutcome::Echo, 0};
    if (ReplyBuffer[0] != LeadByte) return {BlockOutcome::WrongLead, 0};
    // The reply carries its CRC low byte first, so the CRC over body plus CRC is zero.
    CrcValue = 0xFFFF;
    for (std::size_t i = 1; i < ReplyLength; ++i) CrcUpdate(ReplyBuffer[i]);
    if (CrcValue != 0) return {BlockOutcome::Corrupt, 0};
    if (ReplyBuffer[1] != kStatusWritten) return {BlockOutcome::Failed, ReplyBuffer[2]};
    return {BlockOutcome::Written, 0};
}

StartOutcome CheckStartReply() {
    if (ReplyLength == 0) return StartOutcome::NoAnswer;
    if (ReplyLength >= 2 && ReplyBuffer[1] == kStartVerdictSuccess) return StartOutcome::Success;
    return StartOutcome::Failure;
}
