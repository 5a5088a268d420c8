// Reply collection with the command line's waiting step: the same timing as continuous
// polling on the fake clock, and no spinning on a real pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <unistd.h>

#include "programming/waiting_port.h"
#include "port/line_port.h"
#include "programming/block_protocol.h"
#include "programming/input_wait.h"
#include "tests/programming/collection_cases.h"
#include "tests/programming/fakes.h"
#include "tools/devsim/pty_pair.h"

namespace {

// The line watch on the fake clock: returns at once while bytes are queued, else lets the
// clock run to the next arrival or the end of the wait.
class FakeWatch final : public LineWatch {
public:
    FakeWatch(FakeClock& clock, FakePort& port) : clock_(clock), port_(port) {}
    void WaitReadable(std::uint64_t microseconds) override {
        ++waits;
        asked.push_back(microseconds);
        if (port_.PortPendingBytes() > 0) return;
        auto step = static_cast<std::uint32_t>((microseconds + 999) / 1000);
        if (const std::optional<std::uint32_t> next = port_.NextArrival())
            step = std::min(step, std::max<std::uint32_t>(1, *next - clock_.Now()));
        clock_.Sleep(step);
    }
    int waits = 0;
    std::vector<std::uint64_t> asked;  // microseconds of each wait

private:
    FakeClock& clock_;
    FakePort& port_;
};

enum class Step { Polling, Waiting };

struct Collection {
    FakeClock clock;
    FakePort line{clock};
    FakeWatch watch{clock, line};
    WaitingPort waiting{line, watch};
    Step step;
    explicit Collection(Step s, std::uint32_t start = 1000) : clock(start), step(s) {}
    std::uint32_t Run() {
        const std::uint32_t before = clock.Now();
        if (step == Step::Polling) ReadReply(line, clock, ContinuousPolling());
        else ReadReply(waiting, clock, waiting);
        return clock.Now() - before;
    }
};

const char* Name(Step step) { return step == Step::Polling ? "continuous polling" : "waiting on the line"; }

TEST(WaitingCollection, KeepsTheTimingOfContinuousPolling) {
    for (Step step : {Step::Polling, Step::Waiting}) {
        for (const CollectionCase& c : CollectionTimingCases()) {
            SCOPED_TRACE(std::string(Name(step)) + ": " + c.name);
            Collection run(step);
            run.line.Schedule(c.arrivals);
            const std::uint32_t took = run.Run();
            EXPECT_EQ(ReplyLength, c.length);
            EXPECT_GE(took, c.minMs);
            EXPECT_LE(took, c.maxMs);
            if (step == Step::Waiting) {
                EXPECT_LE(run.watch.waits, static_cast<int>(c.arrivals.size()) + 3);
            }
        }
    }
}

TEST(WaitingCollection, TickCounterWrapsDuringCollection) {
    for (std::uint32_t start : {0xFFFFFFFFu - 150, 0xFFFFFFFFu - 3}) {
        SCOPED_TRACE(start);
        Collection silent(Step::Waiting, start);
        EXPECT_LE(silent.Run(), 303u);
        EXPECT_GE(silent.clock.Now() - start, 300u);
        EXPECT_EQ(ReplyLength, 0);

        Collection answered(Step::Waiting, start);
        answered.line.Schedule({{6, MakeBlockReply()}});
        EXPECT_LE(answered.Run(), 20u);
        EXPECT_EQ(ReplyLength, 8);
    }
}

TEST(WaitingCollection, WakesAtTheInstantTheQuietGapsLastTickBegins) {
    // 0.7 ms into a tick when the reply's bytes are seen: the gap ends when the counter
    // reaches that tick + 10, 9.3 ms later, not a whole 10 ms later.
    Collection run(Step::Waiting);
    run.clock.intoTickUs = 700;
    run.line.Schedule({{4, MakeBlockReply()}});
    run.Run();
    ASSERT_EQ(ReplyLength, 8);
    ASSERT_FALSE(run.watch.asked.empty());
    EXPECT_EQ(run.watch.asked.back() % 1000, 300u) << "the wait ends on a tick's first instant";
    EXPECT_LE(run.watch.asked.back(), 9300u);
}

TEST(WaitingCollection, PurgeAndOversizeCoverTheHeldBytesToo) {
    // Bytes taken into the port's own buffer by a wait are purged like the kernel's.
    Collection early(Step::Waiting);
    early.line.Schedule({{0, {0x55, 0x55, 0x55}}});
    early.waiting.WaitForInput(early.clock, early.clock.Now() + 5);
    EXPECT_EQ(early.waiting.PortPendingBytes(), 3u);
    early.line.Schedule({{4, MakeBlockReply(0x07, 0x05)}});
    early.Run();
    ASSERT_EQ(ReplyLength, 8);
    EXPECT_EQ(CheckBlockReply().outcome, BlockOutcome::Failed);

    Collection flood(Step::Waiting);
    flood.line.Schedule({{3, Bytes(ReplyBufferSize + 3000, 0xA5)}});
    flood.Run();
    EXPECT_EQ(ReplyLength, ReplyBufferSize);
    EXPECT_EQ(flood.waiting.PortPendingBytes(), 0u) << "the rest of the flood is discarded";
}

// Counts the waits the collection makes on the real descriptor.
class CountingWatch final : public LineWatch {
public:
    explicit CountingWatch(LineWatch& inner) : inner_(inner) {}
    void WaitReadable(std::uint64_t microseconds) override {
        ++waits;
        inner_.WaitReadable(microseconds);
    }
    int waits = 0;

private:
    LineWatch& inner_;
};

TEST(WaitingCollection, SleepsOnAPseudoTerminalInsteadOfSpinning) {
    PtyPair pty;
    PortSettings settings;
    settings.Port = pty.SlavePath();
    const std::unique_ptr<LinePort> line = MakeLinePort(settings);
    line->PortOpen();
    PortWatch real(*line);
    CountingWatch watch(real);
    WaitingPort port(*line, watch);
    SteadyClock clock;

    // A reply in three pieces 3 ms apart: the bytes of the first piece stay queued through
    // the quiet gap after it, which would wake a plain poll() over and over.
    // A busy machine may hold the writer past the quiet gap; the reply is then read up to
    // there, and only the waits are counted.
    const Bytes reply = MakeBlockReply();
    std::chrono::steady_clock::duration longestGap{};
    std::thread device([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        auto last = std::chrono::steady_clock::now();
        for (std::size_t at = 0; at < reply.size(); at += 3) {
            const std::size_t n = std::min<std::size_t>(3, reply.size() - at);
            const auto now = std::chrono::steady_clock::now();
            if (at > 0) longestGap = std::max(longestGap, now - last);
            last = now;
            ASSERT_EQ(::write(pty.MasterFd(), reply.data() + at, n), static_cast<ssize_t>(n));
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    ReadReply(port, clock, port);
    device.join();
    if (longestGap < std::chrono::milliseconds(8)) {
        ASSERT_EQ(ReplyLength, reply.size());
    }
    ASSERT_GE(ReplyLength, 3u);
    EXPECT_TRUE(std::equal(ReplyBuffer, ReplyBuffer + ReplyLength, reply.begin()));
    // One wait for the first piece, one per later piece, a few for the quiet gap's end.
    EXPECT_LE(watch.waits, 12);

    watch.waits = 0;
    ReadReply(port, clock, port);  // silence: the whole 300 ms in a few waits
    EXPECT_EQ(ReplyLength, 0);
    EXPECT_LE(watch.waits, 4);
}

}  // namespace
