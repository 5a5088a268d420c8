// A board's settings handed to a worker that is a program of its own: every field must come
// back as it was, and a word that is not such a list must be refused, not half read.
#include "cli/worker_arguments.h"

#include <gtest/gtest.h>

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
