/*
 * Tests the block write protocol through the globals it shares. BuildBlockPacket fills BlockPacket
 * from ImageBuffer, and SetReply puts bytes into ReplyBuffer and ReplyLength, which
 * CheckBlockReply and CheckStartReply then judge and ReadReply fills. Echo detection compares the
 * reply with the last packet built, so a test must build its packet before setting the reply.
 * ReadReply runs against FakePort and FakeClock, with bytes scheduled at clock ticks, so its
 * timings are whole milliseconds. Nothing resets these globals between tests; each test sets what
 * it reads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "collection_cases.h"
#include "fakes.h"
#include "programming/block_protocol.h"
#include "programming/image.h"
#include "programming/input_wait.h"

namespace {

// Only ReplyLength bounds the reply; bytes past it in ReplyBuffer stay as an earlier reply left
// them.
void SetReply(const Bytes& reply) {
    std::copy(reply.begin(), reply.end(), ReplyBuffer);
    ReplyLength = static_cast<std::uint16_t>(reply.size());
}

TEST(BlockPacket, TopBlockOfErasedImage) {
    std::memset(ImageBuffer, 0xFF, ImageCapacity);
    // For the top block of an erased image, the lead 0xAA and 0x00 are followed by address bytes
    // 03 DF 00. The CRC fills bytes 261 and 262 low byte first, 0x34 then 0x4E.
    BuildBlockPacket(0x3DF00);
    const Bytes head(BlockPacket, BlockPacket + 5);
    EXPECT_EQ(head, (Bytes{0xAA, 0x00, 0x03, 0xDF, 0x00}));
    EXPECT_EQ(BlockPacket[261], 0x34);
    EXPECT_EQ(BlockPacket[262], 0x4E);
}

TEST(BlockPacket, CarriesAddressDataAndCrcOverBytes1To260) {
    for (std::size_t i = 0; i < ImageCapacity; ++i) ImageBuffer[i] = static_cast<std::uint8_t>(i ^ (i >> 8));
    // Byte 4 is zero for these addresses, all multiples of 256, and the 256 data bytes follow from
    // byte 5. A CRC over bytes 1 to 262 comes to zero only when the CRC was appended low byte
    // first.
    for (std::uint32_t address : {0x00000u, 0x00100u, 0x12300u, 0x3DF00u}) {
        SCOPED_TRACE(address);
        BuildBlockPacket(address);
        EXPECT_EQ(BlockPacket[0], 0xAA);
        EXPECT_EQ(BlockPacket[1], 0x00);
        EXPECT_EQ(BlockPacket[2], (address >> 16) & 0xFF);
        EXPECT_EQ(BlockPacket[3], (address >> 8) & 0xFF);
        EXPECT_EQ(BlockPacket[4], 0x00);
        EXPECT_EQ(0, std::memcmp(BlockPacket + 5, ImageBuffer + address, 256));
        EXPECT_EQ(ModbusCrc(BlockPacket + 1, 262), 0) << "CRC must follow low byte first";
    }
}

TEST(CheckBlockReply, Outcomes) {
    Bytes badCrc = MakeBlockReply();
    badCrc[3] ^= 0x01;
    Bytes sevenValid{0xAA, 0x00, 0x00, 0x01};
    {
        // This reply has a good lead and a CRC over its three bytes; a zero inserted before the
        // CRC then makes seven bytes. It is still Short, so length is judged before anything else.
        const std::uint16_t crc = ModbusCrc(sevenValid.data() + 1, 3);
        sevenValid.push_back(static_cast<std::uint8_t>(crc & 0xFF));
        sevenValid.push_back(static_cast<std::uint8_t>(crc >> 8));
        sevenValid.insert(sevenValid.begin() + 4, 0x00);  // 7 bytes, CRC no longer matters
    }
    const struct {
        const char* name;
        Bytes reply;
        BlockOutcome outcome;
        std::uint8_t code;
    } cases[] = {
        {"empty", {}, BlockOutcome::Short, 0},
        {"seven bytes", Bytes(7, 0xAA), BlockOutcome::Short, 0},
        {"seven bytes otherwise fine", sevenValid, BlockOutcome::Short, 0},
        {"wrong lead with good crc", MakeBlockReply(0, 0, 3, 0x55), BlockOutcome::WrongLead, 0},
        {"wrong lead with bad crc", Bytes(8, 0x00), BlockOutcome::WrongLead, 0},
        {"bad crc with status 0", badCrc, BlockOutcome::Corrupt, 0},
        {"failed with code 12", MakeBlockReply(0x07, 0x0C), BlockOutcome::Failed, 12},
        {"written, 8 bytes", MakeBlockReply(), BlockOutcome::Written, 0},
        {"written, 40 bytes", MakeBlockReply(0, 0, 35), BlockOutcome::Written, 0},
    };
    // The order of judgement shown: under eight bytes is Short, and a lead other than 0xAA is
    // WrongLead whatever the CRC. After that, a bad CRC is Corrupt and a nonzero status is Failed
    // with its code (0x0C gives 12). A longer good reply is still Written.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetReply(c.reply);
        const BlockReplyCheck check = CheckBlockReply();
        EXPECT_EQ(check.outcome, c.outcome);
        EXPECT_EQ(check.errorCode, c.code);
    }
}

// A line that returns the packet: lead 0xAA, byte 1 0x00 and a CRC of zero over bytes 1 to
// 262, so only the comparison with what was sent tells it from a written reply.
TEST(CheckBlockReply, ThePacketJustSentIsAnEcho) {
    for (std::size_t i = 0; i < ImageCapacity; ++i) ImageBuffer[i] = static_cast<std::uint8_t>(i * 5);
    BuildBlockPacket(0x1200);
    const Bytes packet(BlockPacket, BlockPacket + BlockPacketLength);
    SetReply(packet);
    EXPECT_EQ(CheckBlockReply().outcome, BlockOutcome::Echo);
    Bytes changed = packet;
    changed[100] ^= 0x01;
    // Flipping one bit makes the bytes neither the echo nor a valid frame, so the reply is
    // Corrupt.
    SetReply(changed);
    EXPECT_EQ(CheckBlockReply().outcome, BlockOutcome::Corrupt) << "one byte off is no echo";
}

TEST(CheckBlockReply, TheReplyBehindAnEchoIsJudged) {
    std::memset(ImageBuffer, 0x3C, ImageCapacity);
    BuildBlockPacket(0x2000);
    const Bytes packet(BlockPacket, BlockPacket + BlockPacketLength);
    Bytes corrupt = MakeBlockReply();
    corrupt[5] ^= 0x01;
    const struct {
        Bytes behind;
        BlockOutcome outcome;
        std::uint8_t code;
    } cases[] = {
        {MakeBlockReply(), BlockOutcome::Written, 0},
        {MakeBlockReply(0x01, 9), BlockOutcome::Failed, 9},
        {corrupt, BlockOutcome::Corrupt, 0},
        {{0xAA, 0x00}, BlockOutcome::Short, 0},
    };
    // Behind an exact echo, the bytes from BlockPacketLength on are judged like a plain reply, and
    // replyAt marks where they start. A reply with no echo starts at 0.
    for (const auto& c : cases) {
        Bytes reply = packet;
        reply.insert(reply.end(), c.behind.begin(), c.behind.end());
        SetReply(reply);
        const BlockReplyCheck check = CheckBlockReply();
        EXPECT_EQ(check.outcome, c.outcome);
        EXPECT_EQ(check.errorCode, c.code);
        EXPECT_EQ(check.replyAt, BlockPacketLength);
    }
    SetReply(MakeBlockReply());
    EXPECT_EQ(CheckBlockReply().replyAt, 0u);
}

TEST(CheckBlockReply, LooksOnlyAtTheCurrentReply) {
    SetReply(MakeBlockReply(0, 0, 100));  // a long reply leaves bytes behind in the buffer
    // The 100 bytes after the first eight remain in ReplyBuffer when the next, eight-byte reply is
    // set, and must not change its outcome.
    std::memset(ReplyBuffer + 8, 0x5A, 100);
    SetReply(MakeBlockReply());
    EXPECT_EQ(CheckBlockReply().outcome, BlockOutcome::Written);
}

TEST(CheckStartReply, Outcomes) {
    const struct {
        Bytes reply;
        StartOutcome outcome;
    } cases[] = {
        {{}, StartOutcome::NoAnswer},
        {{0xBB}, StartOutcome::Failure},
        {{0xAA, 0xBB}, StartOutcome::Success},
        {{0x55, 0xBB, 0x01, 0x02, 0x03}, StartOutcome::Success},
        {{0xAA, 0xBC}, StartOutcome::Failure},
    };
    // As these cases show, no byte past the offset is NoAnswer, and 0xBB as the second byte is
    // Success whatever the first. Anything else is Failure, a lone byte included.
    for (const auto& c : cases) {
        SetReply(c.reply);
        EXPECT_EQ(CheckStartReply(), c.outcome) << c.reply.size();
    }
    // Behind the start byte's echo.
    SetReply({0xAA, 0xAA, 0xBB});
    EXPECT_EQ(CheckStartReply(), StartOutcome::Failure);
    // Offset 1 applies the same rule one byte later, past the start byte's echo.
    EXPECT_EQ(CheckStartReply(1), StartOutcome::Success);
    SetReply({0xAA});
    EXPECT_EQ(CheckStartReply(1), StartOutcome::NoAnswer);
}

// Reply collection against a port whose bytes arrive at ticks of a clock that moves 1 ms
// per look.
struct Collection {
    FakeClock clock;
    FakePort port{clock};
    // The clock starts at tick 1000 unless given a start, so the wrap tests can begin near the top
    // of the 32-bit counter.
    explicit Collection(std::uint32_t start = 1000) : clock(start) {}
    // Runs ReadReply and reports how long it took on the fake clock.
    std::uint32_t Run() {
        const std::uint32_t before = clock.Now();
        ReadReply(port, clock);
        // Unsigned subtraction keeps the duration right even when the counter wraps during the
        // run.
        return clock.Now() - before;
    }
};

TEST(ReadReply, WaitsForTheReplyBehindAnEcho) {
    const Bytes sent(263, 0x5A);
    const SentBytes echo{sent.data(), sent.size()};
    const Bytes reply = MakeBlockReply();
    const struct {
        const char* name;
        std::vector<FakePort::Arrival> arrivals;
        SentBytes echoOf;
        std::size_t length;
    } cases[] = {
        {"the reply 200 ms after the echo", {{5, sent}, {205, reply}}, echo, 271},
        {"no reply after the echo: one more wait, then the echo alone", {{5, sent}}, echo, 263},
        {"not waited for unless the bytes are the echo", {{5, Bytes(263, 0x5B)}, {205, reply}}, echo, 263},
        {"nor without a packet to compare", {{5, sent}, {205, reply}}, {}, 263},
    };
    // The echo arrives at tick 5, and a reply 200 ms later is appended, giving 263 + 8 = 271
    // bytes. Without that reply, with bytes that differ from what was sent, or with no packet to
    // compare, only the first 263 bytes are kept. Every case must end within 650 ms.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Collection run;
        run.port.Schedule(c.arrivals);
        const std::uint32_t before = run.clock.Now();
        ReadReply(run.port, run.clock, ContinuousPolling(), c.echoOf);
        EXPECT_EQ(ReplyLength, c.length);
        EXPECT_LE(run.clock.Now() - before, 650u);
    }
}

TEST(ReadReply, Timing) {
    for (const CollectionCase& c : CollectionTimingCases()) {
        SCOPED_TRACE(c.name);
        Collection run;
        run.port.Schedule(c.arrivals);
        const std::uint32_t took = run.Run();
        EXPECT_EQ(ReplyLength, c.length);
        EXPECT_GE(took, c.minMs);
        EXPECT_LE(took, c.maxMs);
    }
}

TEST(ReadReply, TickCounterWrapsDuringCollection) {
    // Starting 150 and 3 ms below the wrap, a silent line still waits at least 300 ms and at most
    // 3 ms more. A reply at tick 6 is still collected within 20 ms.
    for (std::uint32_t start : {0xFFFFFFFFu - 150, 0xFFFFFFFFu - 3}) {
        SCOPED_TRACE(start);
        Collection silent(start);
        EXPECT_LE(silent.Run(), 303u);
        EXPECT_GE(silent.clock.Now() - start, 300u);
        EXPECT_EQ(ReplyLength, 0);

        Collection answered(start);
        answered.port.Schedule({{6, MakeBlockReply()}});
        EXPECT_LE(answered.Run(), 20u);
        EXPECT_EQ(ReplyLength, 8);
    }
}

TEST(ReadReply, DiscardsBytesWaitingBeforeCollection) {
    Collection run;
    // Nine bytes already waiting at tick 0 are purged before collection, so the reply at tick 4 is
    // read alone and judged Failed.
    run.port.Schedule({{0, {0xAA, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}}});
    run.port.Schedule({{4, MakeBlockReply(0x07, 0x05)}});
    run.Run();
    EXPECT_EQ(run.port.purged, 9u);
    ASSERT_EQ(ReplyLength, 8);
    EXPECT_EQ(CheckBlockReply().outcome, BlockOutcome::Failed);
}

TEST(ReadReply, OversizedReplyStaysInsideTheBuffer) {
    Collection run;
    // The flood is 3000 bytes longer than ReplyBuffer. Collection stops at ReplyBufferSize and
    // discards the rest, so nothing is left pending.
    Bytes flood(ReplyBufferSize + 3000, 0xA5);
    run.port.Schedule({{3, flood}});
    run.Run();
    EXPECT_EQ(ReplyLength, ReplyBufferSize);
    EXPECT_EQ(ReplyBuffer[ReplyBufferSize - 1], 0xA5);
    EXPECT_EQ(run.port.PortPendingBytes(), 0u) << "the rest of the flood is discarded";
}

}  // namespace

namespace {
// Ticks only: the clock answers where a tick begins in whole milliseconds.
class TicksOnly final : public Clock {
public:
    // TickCount is exactly now and Sleep only advances it, so there is never any time inside a
    // tick.
    std::uint32_t TickCount() override { return now; }
    void Sleep(std::uint32_t ms) override { now += ms; }
    std::uint32_t now = 0;
};
}  // namespace

TEST(Clock, TellsWhenATickBegins) {
    TicksOnly ticks;
    const struct {
        std::uint32_t now, tick;
        std::uint64_t microseconds;
    } cases[] = {
        {100, 110, 10000}, {100, 100, 0}, {100, 90, 0}, {0xFFFFFFFEu, 3, 5000}, {3, 0xFFFFFFFEu, 0},
    };
    // A tick n ahead gives n × 1000 µs, so 100 to 110 gives 10000, and a tick already reached
    // gives 0. Across the wrap, 0xFFFFFFFE to 3 is five ticks ahead, giving 5000, while 3 to
    // 0xFFFFFFFE counts as passed.
    for (const auto& c : cases) {
        ticks.now = c.now;
        EXPECT_EQ(ticks.MicrosecondsToTick(c.tick), c.microseconds) << c.now << " to " << c.tick;
    }
    // The steady clock knows how far into the current tick it is: the next tick is less than
    // a whole millisecond away, and one that has begun is no time away.
    SteadyClock steady;
    const std::uint32_t now = steady.TickCount();
    EXPECT_LE(steady.MicrosecondsToTick(now + 1), 1000u);
    EXPECT_GT(steady.MicrosecondsToTick(now + 1000), 500000u);  // even if held off for a while
    EXPECT_EQ(steady.MicrosecondsToTick(now - 1), 0u);
}
