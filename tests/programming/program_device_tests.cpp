#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <map>

#include "fakes.h"
#include "port/com_port_error.h"
#include "programming/block_protocol.h"
#include "programming/image.h"
#include "programming/log.h"
#include "programming/program_device.h"
#include "programming/run_state.h"
#include "programming/station.h"

namespace {

// EchoThen*: an echoing adapter returns the packet at once; the device's written reply follows
// right behind it (in the same collection) or once the echo has fallen quiet.
enum class Answer { Written, Silent, Short, WrongLead, Corrupt, Failed5, Echo, EchoThenWritten, EchoThenLateWritten };

Bytes ReplyFor(Answer a, const Bytes& packet) {
    switch (a) {
        case Answer::Echo:
        case Answer::EchoThenWritten:
        case Answer::EchoThenLateWritten: return packet;
        case Answer::Written: return MakeBlockReply();
        case Answer::Silent: return {};
        case Answer::Short: return {0xAA, 0x00, 0x00};
        case Answer::WrongLead: return MakeBlockReply(0, 0, 3, 0x5A);
        case Answer::Corrupt: {
            Bytes r = MakeBlockReply();
            r[6] ^= 0xFF;
            return r;
        }
        case Answer::Failed5: return MakeBlockReply(0x01, 5);
    }
    return {};
}

// A device on a fake line: answers packet n (counted from 0 over the whole run) as
// `script` says, or with a written reply; answers the start byte with `startReply`.
struct Bench {
    FakeClock clock{5000};
    FakePort port{clock};
    MemoryLog log;
    RecordingView view;
    Station station{port, clock, log, view};
    std::map<std::size_t, Answer> script;
    Bytes startReply{0xAA, 0xBB};

    Bench() {
        std::memset(ImageBuffer, 0xFF, ImageCapacity);
        StopFlag = false;
        port.onPacket = [this](const Bytes& packet) -> std::vector<FakePort::Arrival> {
            const std::size_t n = port.writes.size() - 1;
            const auto it = script.find(n);
            const Answer answer = it == script.end() ? Answer::Written : it->second;
            const Bytes reply = ReplyFor(answer, packet);
            if (answer == Answer::EchoThenWritten) return {{2, reply}, {3, MakeBlockReply()}};
            if (answer == Answer::EchoThenLateWritten) return {{2, reply}, {40, MakeBlockReply()}};
            if (reply.empty()) return {};
            return {{2, reply}};
        };
        port.onStartByte = [this]() -> std::vector<FakePort::Arrival> {
            if (startReply.empty()) return {};
            return {{3, startReply}};
        };
    }
    std::vector<std::string> LogAfterCrc() const {
        return {log.Lines().begin() + 1, log.Lines().end()};
    }
};

TEST(ProgramDevice, WholeRunAgainstAGoodDevice) {
    Bench b;
    for (std::size_t i = 0; i < AppAreaSize; ++i) ImageBuffer[i] = static_cast<std::uint8_t>(i * 13);
    ProgramDevice(b.station);

    ASSERT_EQ(b.port.writes.size(), 992u);
    Bytes received(AppAreaSize, 0);
    for (std::size_t n = 0; n < 992; ++n) {
        const Bytes& p = b.port.writes[n];
        ASSERT_EQ(p.size(), 263u);
        const std::uint32_t address = static_cast<std::uint32_t>(p[2] << 16 | p[3] << 8 | p[4]);
        ASSERT_EQ(address, 0x3DF00 - 0x100 * n) << "highest address first";
        std::copy(p.begin() + 5, p.begin() + 261, received.begin() + address);
    }
    EXPECT_TRUE(std::equal(received.begin(), received.end(), ImageBuffer)) << "with the planted CRC";
    EXPECT_EQ(ModbusCrc(received.data(), received.size()), 0);

    ASSERT_EQ(b.view.progress.size(), 992u);
    for (std::size_t n = 0; n < 992; ++n) EXPECT_EQ(b.view.progress[n], 256 * (n + 1));
    ASSERT_EQ(b.view.addresses.size(), 992u);
    EXPECT_EQ(b.view.addresses.front(), "Адрес: 0x3DF00");
    EXPECT_EQ(b.view.addresses[991 - 1], "Адрес: 0x0100");
    EXPECT_EQ(b.view.addresses.back(), "Адрес: 0x0000");

    // The pause in slices of 100 ms, each an event point.
    ASSERT_EQ(b.clock.sleeps.size(), 120u);
    EXPECT_LE(*std::max_element(b.clock.sleeps.begin(), b.clock.sleeps.end()), 100u);
    EXPECT_EQ(b.port.startBytes, Bytes{0xAA});
    EXPECT_EQ(b.view.eventPoints, 992 + 120 + 1);
    ASSERT_EQ(b.log.LineCount(), 2u);
    EXPECT_EQ(b.log.LineAt(0).rfind("CRC=0x", 0), 0u);
    EXPECT_EQ(b.log.LineAt(0).size(), 10u);
    EXPECT_EQ(b.log.LineAt(1), "Программирование успешно завершено.");
}

TEST(ProgramDevice, RetryRules) {
    const std::string none = "Нет ответа";
    const std::string wrong = "Неверный ответ";
    const std::string damaged = "Повреждённый ответ на блок 0x3DF00: CRC не сходится (длина ответа 8)";
    auto repeat = [](Answer a, int n) { return std::vector<Answer>(static_cast<std::size_t>(n), a); };
    auto concat = [](std::initializer_list<std::vector<Answer>> parts) {
        std::vector<Answer> all;
        for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const struct {
        const char* name;
        std::vector<Answer> answers;  // from the first packet on; written ends a block
        std::vector<std::string> lines;
        std::size_t packets;
    } cases[] = {
        {"ten short replies are silent", repeat(Answer::Short, 10), {}, 1002},
        {"the eleventh short reply says so", repeat(Answer::Short, 11), {none}, 1003},
        {"and every eleventh after it", repeat(Answer::Short, 22), {none, none}, 1014},
        {"a corrupt reply does not reset the count",
         concat({repeat(Answer::Short, 10), {Answer::Corrupt, Answer::Short}}),
         {damaged, none, "Блок 0x3DF00 записан, повреждённых ответов: 1"}, 1004},
        {"silence counts as short", repeat(Answer::Silent, 11), {none}, 1003},
        {"a written block resets the count",
         concat({repeat(Answer::Short, 5), {Answer::Written}, repeat(Answer::Short, 10)}), {}, 1007},
        {"the next block's own eleventh",
         concat({repeat(Answer::Short, 5), {Answer::Written}, repeat(Answer::Short, 11)}), {none}, 1008},
        {"wrong lead, each one", {Answer::WrongLead, Answer::WrongLead}, {wrong, wrong}, 994},
        {"damaged replies: the first is told, the count once written", repeat(Answer::Corrupt, 3),
         {damaged, "Блок 0x3DF00 записан, повреждённых ответов: 3"}, 995},
        {"an echo is no answer, and is said once", repeat(Answer::Echo, 11), {EchoNotice, none}, 1003},
        {"echoes and short replies count together",
         concat({repeat(Answer::Echo, 5), repeat(Answer::Short, 6)}), {EchoNotice, none}, 1003},
        {"echoes in two blocks are said once",
         concat({repeat(Answer::Echo, 2), {Answer::Written}, repeat(Answer::Echo, 3)}), {EchoNotice}, 997},
        {"a failed top block", {Answer::Failed5},
         {"Сбой блока памяти с адреса: 0x3DF00 до 0x3DFFF (5)"}, 993},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b;
        for (std::size_t i = 0; i < c.answers.size(); ++i) b.script[i] = c.answers[i];
        ProgramDevice(b.station);
        auto expected = c.lines;
        expected.push_back("Программирование успешно завершено.");
        EXPECT_EQ(b.LogAfterCrc(), expected);
        EXPECT_EQ(b.port.writes.size(), c.packets);
        EXPECT_EQ(b.view.progress.size(), 992u);
    }
}

// A log that knows when each line came, on the run's clock.
class TimedLog final : public Log {
public:
    explicit TimedLog(FakeClock& clock) : clock_(clock) {}
    void AppendLine(const std::string& line) override { lines.push_back({clock_.Now(), line}); }
    std::size_t LineCount() const override { return lines.size(); }
    std::string LineAt(std::size_t index) const override { return lines.at(index).second; }
    void DeleteLine(std::size_t index) override { lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(index)); }
    void AppendLines(const std::vector<std::string>& more) override {
        for (const std::string& line : more) AppendLine(line);
    }
    std::vector<std::pair<std::uint32_t, std::string>> lines;

private:
    FakeClock& clock_;
};

TEST(ProgramDevice, DamagedRepliesAreToldAtMostOnceASecondPerBlock) {
    Bench b;
    TimedLog log(b.clock);
    Station station{b.port, b.clock, log, b.view};
    constexpr std::size_t kDamaged = 400;  // several seconds of resends for the top block
    for (std::size_t i = 0; i < kDamaged; ++i) b.script[i] = Answer::Corrupt;
    b.script[kDamaged + 1] = Answer::Corrupt;  // one for the next block: told at once
    const std::uint32_t began = b.clock.Now();
    ProgramDevice(station);

    std::vector<std::uint32_t> told;
    std::vector<std::string> counts;
    for (const auto& [at, line] : log.lines) {
        if (line.rfind("Повреждённый ответ на блок 0x3DF00", 0) == 0) told.push_back(at);
        if (line.rfind("Блок 0x", 0) == 0) counts.push_back(line);
    }
    ASSERT_GE(told.size(), 2u);
    EXPECT_LE(told.front() - began, 50u) << "the first is told at once";
    for (std::size_t i = 1; i < told.size(); ++i) {
        EXPECT_GE(told[i] - told[i - 1], 1000u);
        EXPECT_LE(told[i] - told[i - 1], 1100u) << "one a second while they go on";
    }
    EXPECT_EQ(counts, (std::vector<std::string>{"Блок 0x3DF00 записан, повреждённых ответов: 400",
                                                "Блок 0x3DE00 записан, повреждённых ответов: 1"}));
    EXPECT_EQ(std::count_if(log.lines.begin(), log.lines.end(),
                            [](const auto& l) { return l.second.rfind("Повреждённый ответ на блок 0x3DE00", 0) == 0; }),
              1);
    EXPECT_EQ(b.port.writes.size(), 992u + kDamaged + 1);
}

TEST(ProgramDevice, DamagedReplyLineSaysWhatWasWrong) {
    Bytes extra = MakeBlockReply();
    extra.push_back(0x00);  // a device that adds a byte to every reply
    Bytes longExtra = MakeBlockReply(0, 0, 35);
    longExtra.insert(longExtra.end(), {0x0D, 0x0A});
    Bytes flipped = MakeBlockReply();
    flipped[4] ^= 0x40;
    const struct {
        Bytes reply;
        const char* line;
    } cases[] = {
        {extra, "Повреждённый ответ на блок 0x3DF00: за верным ответом из 8 байт лишние байты: 1"},
        {longExtra, "Повреждённый ответ на блок 0x3DF00: за верным ответом из 40 байт лишние байты: 2"},
        {flipped, "Повреждённый ответ на блок 0x3DF00: CRC не сходится (длина ответа 8)"},
    };
    for (const auto& c : cases) EXPECT_EQ(DamagedReplyLine(0x3DF00, c.reply.data(), c.reply.size()), c.line);
}

// An echoing adapter with a device behind it: the reply after the echo is the one judged, so
// the run goes through without a resend, and the start byte's echo is no verdict.
TEST(ProgramDevice, AnEchoWithADeviceBehindItWorks) {
    const struct {
        const char* name;
        Answer answer;
        std::vector<FakePort::Arrival> start;
    } cases[] = {
        {"reply right behind the echo", Answer::EchoThenWritten, {{3, {0xAA}}, {4, {0xAA, 0xBB}}}},
        {"reply after the echo fell quiet", Answer::EchoThenLateWritten, {{3, {0xAA}}, {40, {0xAA, 0xBB}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b;
        for (std::size_t i = 0; i < 992; ++i) b.script[i] = c.answer;
        b.port.onStartByte = [&c] { return c.start; };
        ProgramDevice(b.station);
        EXPECT_EQ(b.port.writes.size(), 992u) << "no resend";
        EXPECT_EQ(b.LogAfterCrc(),
                  (std::vector<std::string>{EchoBehindNotice, "Программирование успешно завершено."}));
    }
    Bench failing;  // the echo of the start byte does not hide a failed verdict
    for (std::size_t i = 0; i < 992; ++i) failing.script[i] = Answer::EchoThenWritten;
    failing.port.onStartByte = [] { return std::vector<FakePort::Arrival>{{3, {0xAA}}}; };
    ProgramDevice(failing.station);
    EXPECT_EQ(failing.log.Lines().back(), "Нет ответа от устройства.");
}

TEST(ProgramDevice, FailedBottomBlockNamesItsRange) {
    Bench b;
    b.script[991] = Answer::Failed5;  // the 992nd packet is the first try of block 0
    ProgramDevice(b.station);
    EXPECT_EQ(b.LogAfterCrc(), (std::vector<std::string>{"Сбой блока памяти с адреса: 0x0000 до 0x00FF (5)",
                                                          "Программирование успешно завершено."}));
    EXPECT_EQ(b.port.writes.size(), 993u);
    EXPECT_EQ(b.port.writes[992], b.port.writes[991]) << "a retry resends the same packet";
}

TEST(ProgramDevice, StartReplyVerdicts) {
    const struct {
        Bytes reply;
        const char* line;
    } cases[] = {
        {{}, "Нет ответа от устройства."},
        {{0xBB}, "Ошибка программирования!!!!!"},
        {{0xAA, 0x00, 0x01}, "Ошибка программирования!!!!!"},
        {{0x55, 0xBB}, "Программирование успешно завершено."},
    };
    for (const auto& c : cases) {
        Bench b;
        b.startReply = c.reply;
        ProgramDevice(b.station);
        EXPECT_EQ(b.LogAfterCrc(), std::vector<std::string>{c.line});
    }
}

// A nested handler sets StopFlag at event point k: the run ends after that collection. A stop
// in the pause ends it there, within a slice of 100 ms, and the start byte is never sent.
TEST(ProgramDevice, StopAtEachKindOfEventPoint) {
    const struct {
        const char* name;
        int stopAt;              // event point (1-based) where the stop is requested
        std::size_t packets;     // packets sent in all
        std::size_t progress;    // gauge updates
        std::size_t sleeps;      // pause slices that ran
        std::size_t startBytes;
        std::size_t logLines;
    } cases[] = {
        {"after the first packet", 1, 1, 0, 0, 0, 1},
        {"after packet 500", 500, 500, 499, 0, 0, 1},
        {"after the last packet", 992, 992, 991, 0, 0, 1},
        {"in the first slice of the pause", 993, 992, 992, 1, 0, 2},
        {"in the middle of the pause", 1050, 992, 992, 58, 0, 2},
        {"in the last slice of the pause", 1112, 992, 992, 120, 0, 2},
        {"after the start byte", 1113, 992, 992, 120, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b;
        b.view.onEvents = [&](int point) {
            if (point == c.stopAt) StopFlag = true;
        };
        ProgramDevice(b.station);
        EXPECT_EQ(b.port.writes.size(), c.packets);
        EXPECT_EQ(b.view.progress.size(), c.progress) << "a reply after the stop moves nothing";
        EXPECT_EQ(b.clock.sleeps.size(), c.sleeps);
        EXPECT_EQ(b.port.startBytes.size(), c.startBytes);
        ASSERT_EQ(b.log.LineCount(), c.logLines) << "only a stop in the pause logs a line of its own";
        if (c.logLines == 2) {
            EXPECT_EQ(b.log.LineAt(1), StoppedInPauseLine);
        }
    }
}

// Events handled during the pause that take long (under Wine a close of the window took 2 s)
// do not stretch it: the start byte goes out twelve seconds after the last block.
TEST(ProgramDevice, SlowEventsInThePauseDoNotStretchIt) {
    for (const std::uint32_t slow : {150u, 2000u, 12000u}) {
        SCOPED_TRACE(slow);
        Bench b;
        std::uint32_t pauseBegan = 0;
        std::uint32_t startByteSent = 0;
        b.view.onEvents = [&](int point) {
            if (point == 992) pauseBegan = b.clock.Now();
            if (point == 995) b.clock.Advance(slow);
            if (point == 1113) startByteSent = b.clock.Now();
        };
        ProgramDevice(b.station);
        EXPECT_EQ(b.port.startBytes, Bytes{0xAA});
        const std::uint32_t pause = startByteSent - pauseBegan;
        // Three slices had passed when the slow event came; every later look costs 1 ms here.
        EXPECT_GE(pause, std::max(12000u, 300u + slow));
        EXPECT_LE(pause, std::max(12000u, 300u + slow) + 150u);
    }
}

TEST(ProgramDevice, SilentDeviceRetriesUntilStopped) {
    Bench b;
    b.port.onPacket = nullptr;
    b.view.onEvents = [&](int point) {
        if (point == 34) StopFlag = true;
    };
    ProgramDevice(b.station);
    EXPECT_EQ(b.port.writes.size(), 34u);
    EXPECT_EQ(b.LogAfterCrc(), std::vector<std::string>(3, "Нет ответа"));
    EXPECT_EQ(b.view.addresses, std::vector<std::string>{"Адрес: 0x3DF00"});
    EXPECT_TRUE(b.view.progress.empty());
}

TEST(ProgramDevice, HangUpPassesOutAndNothingIsLoggedAfter) {
    const struct {
        int point;
        const char* text;  // the first port operation after the hang-up
    } cases[] = {
        {1, "PurgeComm function failed (win error code: 5)"},
        {300, "PurgeComm function failed (win error code: 5)"},
        {1050, "TransmitCommChar function failed (win error code: 5)"},  // in the pause
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point);
        Bench b;
        b.view.onEvents = [&](int p) {
            if (p == c.point) b.port.hangUp = true;
        };
        try {
            ProgramDevice(b.station);
            FAIL() << "EComPort expected";
        } catch (const EComPort& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
        }
        EXPECT_EQ(b.log.LineCount(), 1u);
        EXPECT_FALSE(StopFlag);
    }
}

// A line that sends a byte every 5 ms never leaves the quiet gap that ends a collection: a
// stop (or a limit) seen inside the collection ends it, for a block's reply and for the
// start byte's alike, and a line left trickling ends a collection at the reply buffer's size.
TEST(ProgramDevice, StopTakesEffectWhileTheLineTrickles) {
    const auto trickle = [](std::size_t bytes) {
        std::vector<FakePort::Arrival> arrivals;
        for (std::size_t i = 0; i < bytes; ++i) arrivals.push_back({static_cast<std::uint32_t>(5 * i + 2), {0x55}});
        return arrivals;
    };
    const struct {
        const char* name;
        bool atStartByte;
    } cases[] = {{"a block's reply", false}, {"the start byte's reply", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b;
        std::uint32_t trickleBegan = 0;
        const auto trickling = [&] {
            trickleBegan = b.clock.Now();
            return trickle(4000);
        };
        if (c.atStartByte) {
            b.port.onStartByte = trickling;
        } else {
            b.port.onPacket = [&](const Bytes&) { return trickling(); };
        }
        std::uint32_t stoppedAt = 0;
        b.view.onLook = [&] {
            if (stoppedAt == 0 && trickleBegan != 0 && b.clock.Now() - trickleBegan > 2000) {
                stoppedAt = b.clock.Now();
                StopFlag = true;
            }
        };
        ProgramDevice(b.station);
        ASSERT_NE(stoppedAt, 0u) << "the line was still trickling";
        EXPECT_LE(b.clock.Now() - stoppedAt, 5u) << "the collection ends at the look that saw the stop";
        EXPECT_EQ(b.log.LineCount(), 1u) << "a stop logs nothing of its own";
        EXPECT_EQ(b.port.startBytes.size(), c.atStartByte ? 1u : 0u);
    }

    // Left alone, a trickle ends the collection once the buffer is full: the reply is garbage.
    Bench b;
    b.port.onPacket = [&](const Bytes&) -> std::vector<FakePort::Arrival> {
        if (b.port.writes.size() == 1) return trickle(ReplyBufferSize + 500);
        return {{2, MakeBlockReply()}};
    };
    b.view.onEvents = [&](int point) {
        if (point == 3) StopFlag = true;
    };
    ProgramDevice(b.station);
    EXPECT_EQ(b.port.writes.size(), 3u) << "the block is sent again after the trickle's collection";
    const auto lines = b.LogAfterCrc();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Неверный ответ");
    // The trickle's tail lands behind the next reply.
    EXPECT_EQ(lines[1].rfind("Повреждённый ответ на блок 0x3DF00: за верным ответом из 8 байт", 0), 0u) << lines[1];
    EXPECT_GT(b.view.looks, 100) << "the front end was looked at all along";
}

}  // namespace

