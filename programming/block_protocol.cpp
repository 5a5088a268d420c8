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

namespace {

// One wait for a reply: up to 300 ms for its first byte, then until 10 ms pass without
// growth, counted from `start`. Reads what came into ReplyBuffer from `offset` and returns the count read; `cut`
// is set when the front end ended the wait.
std::size_t CollectInto(SerialPort& port, Clock& clock, InputWait& wait, std::uint32_t start, std::uint32_t& lookAt,
                        std::size_t offset, bool& cut) {
    std::uint32_t limit = FirstByteLimitMs;
    std::size_t lastSeen = 0;
    const std::size_t room = ReplyBufferSize - offset;
    for (;;) {
        const std::uint32_t now = clock.TickCount();
        // Unsigned difference: a wrap of the 32-bit counter does not disturb it.
        const std::uint32_t elapsed = static_cast<std::uint32_t>(now - start);
        if (elapsed >= limit) break;
        if (static_cast<std::int32_t>(now - lookAt) >= 0) {
            lookAt = now + LookEveryMs;
            if (wait.CollectionCut()) {
                cut = true;
                break;
            }
        }
        const std::size_t pending = port.PortPendingBytes();
        if (pending > lastSeen) {
            limit = QuietGapMs;
            start = clock.TickCount();
        }
        lastSeen = pending;
        // No reply is longer than the buffer: a line that keeps sending has said all it can.
        if (pending >= room) break;
        // The limit runs out at the instant the counter reaches start + limit, not a whole
        // limit after this look: a wait of "the milliseconds left" from somewhere inside a
        // tick would overshoot the end of the quiet gap. The wait ends at the next look too.
        const auto end = static_cast<std::uint32_t>(start + limit);
        wait.WaitForInput(clock, static_cast<std::int32_t>(lookAt - end) < 0 ? lookAt : end);
    }
    const std::size_t pending = port.PortPendingBytes();
    const std::size_t wanted = std::min(pending, room);
    const std::size_t got = std::min(port.PortRead(ReplyBuffer + offset, wanted), wanted);
    // A reply longer than the buffer is garbage anyway; drop the rest rather than let it
    // spill into the next collection.
    if (pending > room) port.PortPurgeInput();
    return got;
}

bool BeginsWith(const std::uint8_t* reply, std::size_t length, const SentBytes& sent) {
    return sent.count > 0 && length >= sent.count && std::equal(sent.bytes, sent.bytes + sent.count, reply);
}

}  // namespace

std::uint16_t ReadReply(SerialPort& port, Clock& clock, InputWait& wait) { return ReadReply(port, clock, wait, {}); }

std::uint16_t ReadReply(SerialPort& port, Clock& clock, InputWait& wait, SentBytes echoOf) {
    const std::uint32_t start = clock.TickCount();
    std::uint32_t lookAt = start + LookEveryMs;
    // Whatever arrived before this point (an early answer, line noise) is not this reply.
    port.PortPurgeInput();
    bool cut = false;
    std::size_t got = CollectInto(port, clock, wait, start, lookAt, 0, cut);
    // The line gave back what was just sent and fell quiet: the device behind an echoing
    // adapter answers only once it has written the block, so its reply gets a wait of its own.
    if (!cut && got == echoOf.count && BeginsWith(ReplyBuffer, got, echoOf) && got < ReplyBufferSize)
        got += CollectInto(port, clock, wait, clock.TickCount(), lookAt, got, cut);
    ReplyLength = static_cast<std::uint16_t>(got);
    return ReplyLength;
}

namespace {

BlockReplyCheck JudgeBlockReply(const std::uint8_t* reply, std::size_t length, std::size_t offset) {
    if (length < kMinBlockReply) return {BlockOutcome::Short, 0, offset};
    if (reply[0] != LeadByte) return {BlockOutcome::WrongLead, 0, offset};
    // The reply carries its CRC low byte first, so the CRC over body plus CRC is zero.
    CrcValue = 0xFFFF;
    for (std::size_t i = 1; i < length; ++i) CrcUpdate(reply[i]);
    if (CrcValue != 0) return {BlockOutcome::Corrupt, 0, offset};
    if (reply[1] != kStatusWritten) return {BlockOutcome::Failed, reply[2], offset};
    return {BlockOutcome::Written, 0, offset};
}

}  // namespace

BlockReplyCheck CheckBlockReply() {
    const SentBytes packet{BlockPacket, BlockPacketLength};
    if (BeginsWith(ReplyBuffer, ReplyLength, packet)) {
        if (ReplyLength == BlockPacketLength) return {BlockOutcome::Echo, 0, 0};
        // The echo, then the device's own reply: that is what is judged.
        return JudgeBlockReply(ReplyBuffer + BlockPacketLength, ReplyLength - BlockPacketLength, BlockPacketLength);
    }
    return JudgeBlockReply(ReplyBuffer, ReplyLength, 0);
}

StartOutcome CheckStartReply() { return CheckStartReply(0); }

StartOutcome CheckStartReply(std::size_t echoLength) {
    const std::size_t length = ReplyLength > echoLength ? ReplyLength - echoLength : 0;
    const std::uint8_t* reply = ReplyBuffer + echoLength;
    if (length == 0) return StartOutcome::NoAnswer;
    if (length >= 2 && reply[1] == kStartVerdictSuccess) return StartOutcome::Success;
    return StartOutcome::Failure;
}
