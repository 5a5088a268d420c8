/*
 * Tests the device simulator and its standalone program from the tool's side of the line. Most
 * tests build a Rig: a DeviceSimulator serving the master side of a pty, and a raw SlaveLine on
 * the slave side. They write packets made by MakePacket, or the start byte 0xAA, then check the
 * reply's length, bytes, CRC and timing. They also check the simulated flash and the counters
 * GetRecords returns. Other tests call the CRC, flash check, fault plan and fault-rule parser
 * directly. The last two start the real program through DevsimProcess and read its printed summary
 * and its processor time.
 */
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/devsim_line.h"
#include "tests/tools/devsim_program.h"
#include "tools/devsim/crc16_modbus.h"
#include "tools/devsim/device_simulator.h"
#include "tools/devsim/fault_args.h"
#include "tools/devsim/flash_check.h"
#include "tools/devsim/pty_pair.h"

namespace {

using namespace devsim_test;
using devsim::DeviceSimulator;
using devsim::Fault;
using devsim::Options;
using devsim::Records;
using devsim::StartReply;
using Bytes = std::vector<std::uint8_t>;

// The highest block address the device accepts: 0x3E000 - 0x100. The bad-frames test expects
// 0x3E000 itself to be refused with code 3.
constexpr std::uint32_t Top = 0x3DF00;

// A device on a pty and the tool's end of the line, opened the way the tool opens its port.
struct Rig {
    // Members are built in declaration order, pty first, so the simulator and the slave line both
    // find the pty already open. Start runs only after the slave side has been opened.
    explicit Rig(Options options = {}) : sim(pty, std::move(options)), line(pty.SlavePath()) {
        sim.Start();
    }
    // Read returns once 40 ms pass without a new byte, or empty when nothing comes within
    // firstLimit.
    Received Exchange(const Bytes& bytes, milliseconds firstLimit = milliseconds(500)) {
        line.Write(bytes);
        return line.Read(firstLimit);
    }
    PtyPair pty;
    DeviceSimulator sim;
    SlaveLine line;
};

// Compares only the 256 data bytes, packet bytes 5..260, with the flash at the block address. The
// header and the two CRC bytes are not part of the flash.
bool FlashHolds(const Bytes& flash, std::uint32_t address, const Bytes& packet) {
    return std::equal(packet.begin() + 5, packet.begin() + 261, flash.begin() + address);
}

bool FlashErased(const Bytes& flash) {
    return std::all_of(flash.begin(), flash.end(), [](std::uint8_t b) { return b == 0xFF; });
}

// An empty input leaves the CRC at its initial value 0xFFFF.
TEST(DevsimCrc, MatchesKnownVectors) {
    Bytes all(256);
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i);
    const std::string digits = "123456789";
    const struct {
        const char* name;
        Bytes input;
        std::uint16_t crc;
    } cases[] = {
        {"digits", Bytes(digits.begin(), digits.end()), 0x4B37},
        {"261 x FF", Bytes(261, 0xFF), 0x940E},
        {"bytes 00..FF", all, 0xDE6C},
        {"empty", {}, 0xFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(devsim::Crc16Modbus(c.input), c.crc);
    }
}

TEST(Devsim, WritesGoodPacketsAndAnswersEachWithAValidReply) {
    Rig rig;
    const Bytes top = MakePacket(Top);
    // An 8-byte block reply is 0xAA, status, code, the block address high byte first (0x3DF00
    // gives 03 DF 00), then a CRC over bytes 1..7. CrcCheckPasses checks that this CRC leaves a
    // zero remainder.
    const Received reply = rig.Exchange(top);
    ASSERT_EQ(reply.bytes.size(), 8u);
    EXPECT_EQ(reply.bytes[0], 0xAA);
    EXPECT_EQ(reply.bytes[1], 0x00);
    EXPECT_EQ(reply.bytes[2], 0x00);
    EXPECT_EQ(Bytes(reply.bytes.begin() + 3, reply.bytes.begin() + 6), (Bytes{0x03, 0xDF, 0x00}));
    EXPECT_TRUE(CrcCheckPasses(reply.bytes));

    const Bytes next = MakePacket(Top - 0x100);
    EXPECT_EQ(rig.Exchange(next).bytes.size(), 8u);
    // Top is sent twice, so firstArrival lists it once while perBlock counts both packets.
    EXPECT_EQ(rig.Exchange(top).bytes.size(), 8u);

    const Bytes flash = rig.sim.Flash();
    EXPECT_TRUE(FlashHolds(flash, Top, top));
    EXPECT_TRUE(FlashHolds(flash, Top - 0x100, next));
    // The bytes just below and just above the two written blocks stay erased, so each write
    // touches only its own 256 bytes.
    EXPECT_EQ(flash[Top - 0x101], 0xFF);
    EXPECT_EQ(flash[Top + 0x100], 0xFF);
    const Records records = rig.sim.GetRecords();
    EXPECT_EQ(records.packetsReceived, 3u);
    EXPECT_EQ(records.blockReplies, 3u);
    EXPECT_EQ(records.firstArrival, (std::vector<std::uint32_t>{Top, Top - 0x100}));
    EXPECT_EQ(records.perBlock.at(Top), 2u);
    EXPECT_EQ(records.perBlock.at(Top - 0x100), 1u);
}

TEST(Devsim, RefusesBadFramesWithAFailedReplyAndSkipsNoise) {
    // Without reseal the stale CRC makes the frame fail its CRC check. With reseal the CRC is
    // valid, so the check on the changed byte is the one that fails.
    auto withByte = [](std::size_t offset, std::uint8_t value, bool reseal) {
        Bytes packet = MakePacket(0x100);
        packet[offset] = value;
        if (reseal) Seal(packet);
        return packet;
    };
    // Three bytes before the lead 0xAA must be skipped and counted as droppedBytes, and the packet
    // after them still accepted.
    Bytes noisy = {0x00, 0x55, 0x13};
    const Bytes good = MakePacket(0x100);
    noisy.insert(noisy.end(), good.begin(), good.end());
    const struct {
        const char* name;
        Bytes frame;
        std::uint8_t status, code;
    } cases[] = {
        {"bad CRC", withByte(100, 0x5A, false), 0x01, 1},
        {"byte 1 not 0", withByte(1, 0x01, true), 0x01, 2},
        {"address above the top block", MakePacket(0x3E000), 0x01, 3},
        {"address not on a block", withByte(4, 0x10, true), 0x01, 3},
        {"cut short", Bytes(good.begin(), good.begin() + 100), 0x01, 4},
        {"noise before a good packet", noisy, 0x00, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        const Received reply = rig.Exchange(c.frame);
        ASSERT_EQ(reply.bytes.size(), 8u);
        EXPECT_EQ(reply.bytes[0], 0xAA);
        EXPECT_EQ(reply.bytes[1], c.status);
        EXPECT_EQ(reply.bytes[2], c.code);
        EXPECT_TRUE(CrcCheckPasses(reply.bytes));
        // The flash stays erased exactly when the frame is refused.
        EXPECT_EQ(FlashErased(rig.sim.Flash()), c.status != 0);
        const Records records = rig.sim.GetRecords();
        EXPECT_EQ(records.perBlock.size(), c.status == 0 ? 1u : 0u);
        // Only the noise case drops bytes; a refused frame is answered, not dropped.
        EXPECT_EQ(records.droppedBytes, c.status == 0 ? 3u : 0u);
    }
}

// Each planned StartReply gives its own reply to the lone byte 0xAA. Only the 4-byte replies carry
// a CRC to check.
TEST(Devsim, AnswersTheStartByteAsPlanned) {
    const struct {
        const char* name;
        StartReply reply;
        Bytes head;  // the reply's first bytes
        std::size_t length;
    } cases[] = {
        {"the device's own check, on erased flash", StartReply::Checked, {0xAA, 0xEE}, 4},
        {"success", StartReply::Success, {0xAA, 0xBB}, 4},
        {"none", StartReply::None, {}, 0},
        {"one byte", StartReply::OneByte, {0xBB}, 1},
        {"lead 0x55", StartReply::Lead55, {0x55, 0xBB}, 4},
        {"failure", StartReply::Failure, {0xAA, 0xEE}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Options options;
        options.faults.SetStartReply(c.reply);
        Rig rig(options);
        const Received reply = rig.Exchange({0xAA});
        ASSERT_EQ(reply.bytes.size(), c.length);
        EXPECT_TRUE(std::equal(c.head.begin(), c.head.end(), reply.bytes.begin()));
        if (c.length == 4) {
            EXPECT_TRUE(CrcCheckPasses(reply.bytes));
        }
        // With None or OneByte, Read returning does not mean the simulator has finished its
        // answer. Waiting for startReplies == 1 keeps the records read below from racing it.
        ASSERT_TRUE(rig.sim.WaitUntil([](const Records& r) { return r.startReplies == 1; },
                                      milliseconds(1000)));
        const Records records = rig.sim.GetRecords();
        EXPECT_EQ(records.startBytes, 1u);
        EXPECT_EQ(records.packetsReceived, 0u);
        ASSERT_TRUE(records.flashCheck && records.startAnswer);
        // The flash is erased, so its check fails: 0xD001 computed against 0xFFFF planted, as the
        // flash-check test shows. Checked therefore answers as Failure.
        EXPECT_FALSE(records.flashCheck->Passed());
        EXPECT_EQ(*records.startAnswer, c.reply == StartReply::Checked ? StartReply::Failure : c.reply);
    }
}

// An application area of fixed-seed data with its CRC planted at 0x3DFFE/F, as the tool
// sends it.
Bytes PlantedImage() {
    // The same multiplicative hash of the index is used on each run, so the image never changes.
    // The CRC over the first 0x3DFFE bytes is planted low byte first.
    Bytes image(0x3E000);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    const std::uint16_t crc = devsim::Crc16Modbus(std::span(image).first(0x3DFFE));
    image[0x3DFFE] = static_cast<std::uint8_t>(crc & 0xFF);
    image[0x3DFFF] = static_cast<std::uint8_t>(crc >> 8);
    return image;
}

TEST(DevsimFlashCheck, PassesOnlyWhenThePlantedCrcMatchesTheFlash) {
    Bytes image = PlantedImage();
    // The flash is 0x40000 bytes; beyond the 0x3E000-byte image it stays erased. The 0x2000 bytes
    // above the image are outside the checked range, so changing them still passes.
    image.resize(0x40000, 0xFF);
    auto with = [&image](std::size_t at, std::uint8_t value) {
        Bytes flash = image;
        flash[at] = value;
        return flash;
    };
    Bytes highFirst = image;
    // Swapping the two planted bytes must fail unless both bytes are equal. The test relies on
    // them differing for this image.
    std::swap(highFirst[0x3DFFE], highFirst[0x3DFFF]);
    const struct {
        const char* name;
        Bytes flash;
        bool passes;
    } cases[] = {
        {"erased", Bytes(0x40000, 0xFF), false},
        {"the image with its CRC", image, true},
        {"one bit of one block differs", with(0x3DE10, static_cast<std::uint8_t>(image[0x3DE10] ^ 0x01)), false},
        {"the CRC planted high byte first", highFirst, false},
        {"the upper 8 KiB differ", with(0x3F000, 0x00), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(devsim::CheckFlash(c.flash).Passed(), c.passes);
    }
    // The bootloader's figure for erased flash: 0xD001 over the checked range.
    EXPECT_EQ(devsim::CheckFlash(cases[0].flash).computed, 0xD001);
    // The planted CRC is read from 0x3DFFE/F, which are both 0xFF on erased flash.
    EXPECT_EQ(devsim::CheckFlash(cases[0].flash).planted, 0xFFFF);
}

// The whole image over the line, then the start byte: the device answers from its flash.
TEST(Devsim, AnswersTheStartByteFromTheCheckOfWhatItReceived) {
    Options options;
    options.replyDelayMs = 0;
    Rig rig(options);
    const Bytes image = PlantedImage();
    auto send = [&rig](std::uint32_t address, const Bytes& from) {
        rig.line.Write(MakePacket(address, from));
        // ReadCount returns as soon as 8 bytes have come, without waiting out Read's quiet period
        // on each of the many packets.
        return rig.line.ReadCount(8).size() == 8;
    };
    auto verdict = [&rig]() -> std::uint8_t {
        const Received reply = rig.Exchange({0xAA});
        // Yields the status byte of a 4-byte start reply, or 0 when the reply has any other
        // length.
        return reply.bytes.size() == 4 ? reply.bytes[1] : 0;
    };
    // Counts down from Top in 0x100 steps: 0x3DF00 / 0x100 + 1 = 992 packets. The break follows
    // the send for address 0, because the unsigned address would wrap if decremented again.
    for (std::uint32_t address = Top;; address -= 0x100) {
        ASSERT_TRUE(send(address, image)) << address;
        if (address == 0) break;
    }
    EXPECT_EQ(verdict(), 0xBB);
    EXPECT_EQ(rig.sim.GetRecords().startAnswer, StartReply::Success);

    // One block written again with its neighbour's data, as when a reply answered the
    // wrong packet: every reply was valid, the flash is not the image.
    Bytes shifted = image;
    // Block 0x3DE00 now holds the data of block 0x3DD00.
    std::copy_n(image.begin() + 0x3DD00, 0x100, shifted.begin() + 0x3DE00);
    ASSERT_TRUE(send(0x3DE00, shifted));
    EXPECT_EQ(verdict(), 0xEE);
    const Records records = rig.sim.GetRecords();
    EXPECT_EQ(records.startAnswer, StartReply::Failure);
    EXPECT_FALSE(records.flashCheck->Passed());
    // Both start bytes are counted: the one before the rewrite and the one after.
    EXPECT_EQ(records.startBytes, 2u);
}

// Each fault shapes only the reply. The flash is still written, except for Failed, which reports
// the given status and code and leaves the block unwritten.
TEST(Devsim, PlaysReplyFaults) {
    const struct {
        const char* name;
        Fault fault;
        std::size_t length;
        std::uint8_t lead;
        bool crcPasses;
        std::uint8_t status, code;
        bool flashWritten;
    } cases[] = {
        {"silence", Fault::Silence(), 0, 0, false, 0, 0, true},
        {"short", Fault::Short(7), 7, 0xAA, true, 0x00, 0, true},
        {"wrong lead", Fault::WrongLead(0x55), 8, 0x55, true, 0x00, 0, true},
        {"bad CRC", Fault::BadCrc(), 8, 0xAA, false, 0x00, 0, true},
        {"failed", Fault::Failed(0x07, 12), 8, 0xAA, true, 0x07, 12, false},
        {"oversized", Fault::Oversized(6000), 6000, 0xAA, true, 0x00, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Options options;
        options.faults.Always(Top, c.fault);
        Rig rig(options);
        const Bytes packet = MakePacket(Top);
        // A first-byte limit of 300 ms keeps the silence case short.
        const Received reply = rig.Exchange(packet, milliseconds(300));
        ASSERT_EQ(reply.bytes.size(), c.length);
        EXPECT_EQ(FlashHolds(rig.sim.Flash(), Top, packet), c.flashWritten);
        // With no reply there are no bytes to inspect.
        if (c.length == 0) continue;
        EXPECT_EQ(reply.bytes[0], c.lead);
        EXPECT_EQ(reply.bytes[1], c.status);
        EXPECT_EQ(reply.bytes[2], c.code);
        EXPECT_EQ(CrcCheckPasses(reply.bytes), c.crcPasses);
    }
}

// Attempts are counted per block from 1: only the second packet to Top meets the silence. All
// three packets are still counted in perBlock.
TEST(Devsim, PlaysAFaultOnTheNamedAttemptOnly) {
    Options options;
    options.faults.At(Top, 2, Fault::Silence());
    Rig rig(options);
    const Bytes packet = MakePacket(Top);
    EXPECT_EQ(rig.Exchange(packet).bytes.size(), 8u);
    EXPECT_EQ(rig.Exchange(packet, milliseconds(300)).bytes.size(), 0u);
    EXPECT_EQ(rig.Exchange(packet).bytes.size(), 8u);
    EXPECT_EQ(rig.sim.GetRecords().perBlock.at(Top), 3u);
}

TEST(Devsim, SplitReplyComesInPiecesWithTheGivenPauses) {
    Options options;
    options.faults.Always(Top, Fault::Split({1, 5, 8}));
    Rig rig(options);
    const auto sent = Clock::now();
    const Received reply = rig.Exchange(MakePacket(Top));
    ASSERT_EQ(reply.bytes.size(), 8u);
    EXPECT_TRUE(CrcCheckPasses(reply.bytes));
    // Four pieces of two bytes, 14 ms of pauses in all: the last cannot come sooner after the
    // packet, however late the reader sees the first. An idle reader sees the pieces apart.
    EXPECT_GE(ElapsedMs(sent, reply.arrivals[7]), 14.0);
    // Three times the pauses leaves room for scheduling delays while still catching a reply held
    // back far too long.
    EXPECT_LT(reply.MsBetween(0, 7), 14.0 * 3);
    // Distinct arrival times show the reply did not come in a single read.
    std::set<Clock::time_point> pieces(reply.arrivals.begin(), reply.arrivals.end());
    EXPECT_GE(pieces.size(), 2u);
}

TEST(Devsim, LateReplyStartsAfterTheToolHasStoppedWaiting) {
    Options options;
    options.faults.Always(Top, Fault::Late(350));
    Rig rig(options);
    const auto sent = Clock::now();
    // The first-byte limit is set well past the 350 ms delay so Read is still waiting when the
    // reply starts. 340 ms leaves 10 ms for timer slack.
    const Received reply = rig.Exchange(MakePacket(Top), milliseconds(1500));
    ASSERT_EQ(reply.bytes.size(), 8u);
    EXPECT_GE(ElapsedMs(sent, reply.arrivals[0]), 340.0);
}

TEST(Devsim, EarlyBytesComeAheadOfTheReplyAndCanBePurged) {
    Options options;
    options.faults.Always(Top, Fault::Early({0x11, 0x22, 0x33}, 200));
    Rig rig(options);
    // Only the three early bytes come back here: the reply is expected 200 ms later, past Read's
    // 40 ms quiet period.
    const Received early = rig.Exchange(MakePacket(Top));
    EXPECT_EQ(early.bytes, (Bytes{0x11, 0x22, 0x33}));
    // Discards the slave's pending input, as the tool purges its port, before reading the real
    // reply.
    tcflush(rig.line.Fd(), TCIFLUSH);
    const Received reply = rig.line.Read();
    ASSERT_EQ(reply.bytes.size(), 8u);
    EXPECT_TRUE(CrcCheckPasses(reply.bytes));
}

TEST(Devsim, HangsUpTheLineAtTheNamedPacket) {
    Options options;
    options.faults.HangUpAfter(2);
    Rig rig(options);
    EXPECT_EQ(rig.Exchange(MakePacket(Top)).bytes.size(), 8u);
    // The second packet is received, as packetsReceived shows, but is never answered.
    EXPECT_EQ(rig.Exchange(MakePacket(Top - 0x100)).bytes.size(), 0u);
    ASSERT_TRUE(rig.sim.WaitUntil([](const Records& r) { return r.hungUp; }, milliseconds(1000)));
    EXPECT_EQ(rig.sim.GetRecords().packetsReceived, 2u);
    // What the tool sees of a pulled adapter: end of file on reading, EIO on writing.
    std::uint8_t byte = 0;
    EXPECT_EQ(read(rig.line.Fd(), &byte, 1), 0);
    EXPECT_EQ(write(rig.line.Fd(), &byte, 1), -1);
    EXPECT_EQ(errno, EIO);
}

TEST(Devsim, KeepsServingWhileTheToolClosesAndReopensItsPort) {
    // No slave is held open here, so while the tool's port is closed the master reads EIO.
    int master = -1, slave = -1;
    char name[128] = {};
    // Uses its own pty rather than a Rig so that no slave descriptor stays open between rounds.
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    close(slave);
    {
        DeviceSimulator sim(master, Options{});
        sim.Start();
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            std::this_thread::sleep_for(milliseconds(30));
            // Each round opens the slave afresh and closes it when line leaves scope.
            SlaveLine line(name);
            line.Write(MakePacket(Top));
            const Received reply = line.Read();
            EXPECT_EQ(reply.bytes.size(), 8u);
        }
        // Both rounds reached the device, so it kept serving across the close and the reopen.
        EXPECT_EQ(sim.GetRecords().perBlock.at(Top), 2u);
    }
    // The master is closed only after the inner scope has destroyed the simulator that uses it.
    close(master);
}

TEST(Devsim, LineRateModePacesBothDirectionsAt9600Baud) {
    Options options;
    options.lineRateBaud = 9600;
    // A 96-byte reply is long enough for the pacing on the way out to be measured.
    options.faults.Always(Top, Fault::Oversized(96));
    Rig rig(options);
    const auto sent = Clock::now();
    const Received reply = rig.Exchange(MakePacket(Top), milliseconds(1500));
    ASSERT_EQ(reply.bytes.size(), 96u);
    EXPECT_TRUE(CrcCheckPasses(reply.bytes));
    // 263 bytes of 10 bits take 274 ms on the way in; 96 take 100 ms on the way out.
    const double firstByteMs = ElapsedMs(sent, reply.arrivals.front());
    // The lower bounds sit below 274 ms and 100 ms to allow for timer slack. The upper bounds
    // allow three times the paced figure.
    EXPECT_GE(firstByteMs, 250.0);
    EXPECT_LT(firstByteMs, 274.0 * 3);
    EXPECT_GE(reply.MsBetween(0, 95), 80.0);
    EXPECT_LT(reply.MsBetween(0, 95), 100.0 * 3);
}

TEST(DevsimFaultPlan, NamedAttemptBeatsBlockBeatsRule) {
    devsim::FaultPlan plan;
    plan.At(Top, 2, Fault::Silence())
        .Always(Top, Fault::BadCrc())
        .SetRule([](std::uint32_t address, std::uint32_t) -> std::optional<Fault> {
            if (address == 0) return Fault::Short(3);
            return std::nullopt;
        });
    // Lookup(Top, 2) finds the named attempt; Lookup(Top, 1) falls to the block's Always entry.
    // Address 0 has only the rule, and 0x100 matches nothing and gets a Valid reply.
    EXPECT_EQ(plan.Lookup(Top, 2).shape, devsim::ReplyShape::Silence);
    EXPECT_EQ(plan.Lookup(Top, 1).shape, devsim::ReplyShape::BadCrc);
    EXPECT_EQ(plan.Lookup(0, 1).shape, devsim::ReplyShape::Short);
    EXPECT_EQ(plan.Lookup(0x100, 1).shape, devsim::ReplyShape::Valid);
}

TEST(DevsimFaultArgs, ReadsRulesAndRejectsNonsense) {
    const devsim::FaultRule attempt = devsim::ParseFaultRule("0x3DF00:2=silence");
    EXPECT_EQ(attempt.where, devsim::FaultRule::Where::Attempt);
    EXPECT_EQ(attempt.address, Top);
    EXPECT_EQ(attempt.attempt, 2u);
    EXPECT_EQ(attempt.fault.shape, devsim::ReplyShape::Silence);

    // Address 256 is read as decimal 0x100. '+' joins two faults into one rule: Failed's status
    // and code together with Split's gaps.
    const devsim::FaultRule combined = devsim::ParseFaultRule("256=failed,7,12+split,1,5,8");
    EXPECT_EQ(combined.where, devsim::FaultRule::Where::Block);
    EXPECT_EQ(combined.address, 0x100u);
    EXPECT_EQ(combined.fault.shape, devsim::ReplyShape::Failed);
    EXPECT_EQ(combined.fault.status, 7);
    EXPECT_EQ(combined.fault.code, 12);
    EXPECT_EQ(combined.fault.gapsMs, (std::vector<std::uint32_t>{1, 5, 8}));

    const devsim::FaultRule every = devsim::ParseFaultRule("all=late,350");
    EXPECT_EQ(every.where, devsim::FaultRule::Where::EveryBlock);
    EXPECT_EQ(every.fault.delayMs, 350u);

    // Rejected: a rule with no '=', an unknown fault, attempt 0, an address that is not a number,
    // a lead above one byte, and crc given an argument.
    for (const char* bad : {"0x3DF00", "1=bogus", "1:0=crc", "x=crc", "1=lead,300", "1=crc,2"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(devsim::ParseFaultRule(bad), std::invalid_argument);
    }
}

// The program, as an operator starts it beside the tool.
TEST(DevsimProgram, ServesOneRunOnItsOwnPtyAndWritesTheFlash) {
    // The process id in the name keeps parallel runs from sharing one file.
    const std::filesystem::path flashFile =
        std::filesystem::temp_directory_path() / ("devsim_flash_" + std::to_string(getpid()));
    // With --once the program ends by itself after one run, so Finish can wait for it and read
    // exit status 0.
    DevsimProcess devsim({"--once", "--flash-out", flashFile.string()});
    {
        SlaveLine line(devsim.PortPath());
        line.Write(MakePacket(0));
        EXPECT_EQ(line.Read().bytes.size(), 8u);
        line.Write(Bytes{0xAA});
        const Received verdict = line.Read();
        ASSERT_EQ(verdict.bytes.size(), 4u);
        // Only block 0 was written, so the planted CRC cannot match.
        EXPECT_EQ(verdict.bytes[1], 0xEE) << "one block is not the image a CRC was planted for";
        // The tool reads a hang-up before its reply collection is over as a failed port,
        // not as the verdict: the program stays on the line well past the collection.
        pollfd p{line.Fd(), POLLIN, 0};
        // poll returning 0 means neither data nor a hang-up for 300 ms.
        EXPECT_EQ(poll(&p, 1, 300), 0) << "the line was hung up right after the verdict";
    }
    const std::string output = devsim.Finish();
    EXPECT_EQ(devsim.ExitStatus(), 0);
    // Each line of the summary printed on exit must appear: the count, the per-block line, the
    // failed check and the start answer.
    for (const char* said : {"packets received: 1\n", "  0x00000 1\n", "flash check: failed (CRC 0x",
                             "start reply: failure\n"})
        EXPECT_NE(output.find(said), std::string::npos) << said << " not in:\n" << output;

    std::ifstream file(flashFile, std::ios::binary);
    const Bytes flash((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::filesystem::remove(flashFile);
    // The flash file holds the whole 0x40000-byte flash: block 0 written, the next block still
    // erased.
    ASSERT_EQ(flash.size(), 0x40000u);
    EXPECT_TRUE(FlashHolds(flash, 0, MakePacket(0)));
    EXPECT_EQ(flash[0x100], 0xFF);
}

// Served beside the tool for a whole shift, the program must sleep whenever the line is idle:
// with the tool's port still open after a run, and once the tool has closed it again.
TEST(DevsimProgram, SleepsWhileTheLineIsIdleAfterARun) {
    // A program that polls the line takes most of a core; one that sleeps takes next to
    // nothing, yet a sanitizer build beside the other test stages was seen at 5 %.
    constexpr double kIdle = 0.2;
    // Without --once the program serves until it is stopped, so the destructor ends it with
    // SIGTERM.
    DevsimProcess devsim({});
    // Processor milliseconds used over one second of wall time, divided by 1000, give the share of
    // one core. Ticks of 10 ms make the smallest step 0.01.
    const auto idleShare = [&] {
        const auto before = devsim.ProcessorTime();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        return static_cast<double>((devsim.ProcessorTime() - before).count()) / 1000.0;
    };
    {
        SlaveLine line(devsim.PortPath());
        line.Write(MakePacket(0));
        ASSERT_EQ(line.Read().bytes.size(), 8u);
        line.Write(Bytes{0xAA});
        ASSERT_EQ(line.Read().bytes.size(), 4u);
        EXPECT_LT(idleShare(), kIdle) << "with the tool's port open";
    }
    // Measured again once the SlaveLine above has closed the tool's port.
    EXPECT_LT(idleShare(), kIdle) << "with the tool's port closed";
}

}  // namespace
