// A board's settings handed to a worker that is a program of its own: every field must come
// back as it was, and a word that is not such a list must be refused, not half read.
#include "workers/worker_arguments.h"
#include "workers/run_limits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

bool SameSettings(const PortSettings& a, const PortSettings& b) {
    return EncodeWorkerSettings(a) == EncodeWorkerSettings(b) && a.Port == b.Port;
}

TEST(WorkerSettings, EveryFieldComesBack) {
    PortSettings unusual;
    unusual.Port = "tcp://127.0.0.1:4000,x y";  // commas and blanks in the name, which goes last
    unusual.BaudRate = brCustom;
    unusual.CustomBaudRate = 250000;
    unusual.DataBits = dbSeven;
    unusual.StopBits = sbOne5StopBits;
    unusual.Parity = {prMark, true, true, 0xFF};
    unusual.FlowControl = {dtrHandshake, rtsToggle, true, true, true, true, true, true, 1, 2};
    unusual.EventChar = 0x7E;
    unusual.DiscardNull = true;
    unusual.InputSize = 4294967295u;
    unusual.OutputSize = 0;
    unusual.Timeouts = {-1, -2147483647 - 1, 2147483647, 0, 5};
    unusual.Reset = "D0|R1|W100|D1|R0|W50";
    PortSettings cyrillic;
    cyrillic.Port = "COM12";
    for (const PortSettings& sent : {PortSettings{}, unusual, cyrillic}) {
        const std::optional<PortSettings> got = DecodeWorkerSettings(EncodeWorkerSettings(sent));
        ASSERT_TRUE(got) << EncodeWorkerSettings(sent);
        EXPECT_TRUE(SameSettings(*got, sent)) << EncodeWorkerSettings(*got);
        EXPECT_EQ(got->Port, sent.Port);
        EXPECT_EQ(got->Reset, sent.Reset);
    }
}

TEST(WorkerSettings, RefusesWhatIsNoSuchList) {
    const std::string good = EncodeWorkerSettings(PortSettings{});
    const std::string cases[] = {
        "",
        "COM5",
        good.substr(0, good.find(',')),            // one field, no more
        "99" + good.substr(good.find(',')),        // a baud rate enum out of range
        "-1" + good.substr(good.find(',')),
        "x" + good,                                // not a number at all
        good.substr(0, good.rfind("None")) + "W99999,COM1",  // no reset sequence
    };
    for (const std::string& text : cases) EXPECT_FALSE(DecodeWorkerSettings(text)) << text;
}

// The run's limits reach the worker whole: each one on or off, 0 resends being a limit too.
TEST(WorkerLimits, ComeBackAndRefuseMalformedWords) {
    using std::chrono::milliseconds;
    const RunLimits sent[] = {{}, {milliseconds(2500), std::nullopt}, {std::nullopt, 0}, {milliseconds(1), 40}};
    for (const RunLimits& limits : sent) {
        const std::optional<RunLimits> got = DecodeWorkerLimits(EncodeWorkerLimits(limits));
        ASSERT_TRUE(got) << EncodeWorkerLimits(limits);
        EXPECT_EQ(got->time, limits.time) << EncodeWorkerLimits(limits);
        EXPECT_EQ(got->resendsPerBlock, limits.resendsPerBlock) << EncodeWorkerLimits(limits);
    }
    for (const std::string text : {"", "-", "5", ",", "-,", ",-", "x,-", "-,-1", "1,2,3", "18446744073709551616,-"})
        EXPECT_FALSE(DecodeWorkerLimits(text)) << text;
}

}  // namespace

// The limits on the injected time: none while the started device's verdict is due, and the
// time limit again once a line has gone on sending past it.
namespace {
class SinkPort final : public SerialPort {
public:
    void PortOpen() override {}
    void PortClose() override {}
    bool Connected() const override { return true; }
    std::string Port() const override { return "sink"; }
    std::size_t PortWrite(const std::uint8_t*, std::size_t count) override { return count; }
    std::size_t PortRead(std::uint8_t*, std::size_t) override { return 0; }
    std::size_t PortPendingBytes() override { return 0; }
    void PortPurgeInput() override {}
    void PortSendImmediate(std::uint8_t) override { ++sent; }
    int sent = 0;
};
}  // namespace

TEST(WorkerLimits, TheVerdictIsWaitedForOnlyAsLongAsItCanTake) {
    using namespace std::chrono;
    SinkPort sink;
    const auto began = steady_clock::now() - milliseconds(500);
    LimitedPort port(sink, RunLimits{milliseconds(600), std::nullopt}, began);
    port.PortSendImmediate(0xAA);  // at 500 ms, within the limit
    ASSERT_EQ(sink.sent, 1);
    const auto sentAt = began + milliseconds(500);
    EXPECT_TRUE(port.AwaitingVerdict(sentAt + milliseconds(300)));
    EXPECT_FALSE(port.Check(sentAt + milliseconds(300))) << "past the time limit, but the verdict is due";
    EXPECT_FALSE(port.AwaitingVerdict(sentAt + LimitedPort::kVerdictWait + milliseconds(100)));
    EXPECT_TRUE(port.Check(sentAt + LimitedPort::kVerdictWait + milliseconds(100)));
    EXPECT_EQ(port.Limit(), LimitedPort::Reached::Time);
}
