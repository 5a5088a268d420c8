#include <gtest/gtest.h>

#include "fakes.h"
#include "programming/held_write_notice.h"
#include "programming/log.h"

namespace {

// Asks a step apart, as a held write makes them; the clock moves only by the steps.
void Hold(HeldWriteNotice& notice, FakeClock& clock, int asks) {
    for (int i = 0; i < asks; ++i) {
        clock.Advance(100);
        notice.Asked();
    }
}

TEST(HeldWriteNotice, TellsOnceAHoldHasLastedASecond) {
    FlowControlSettings software;
    software.XonXoffOut = software.XonXoffIn = true;
    FakeClock clock(1000, 0);
    MemoryLog log;
    HeldWriteNotice notice(log, clock, software);
    Hold(notice, clock, 9);  // held 0.9 s
    EXPECT_TRUE(log.Lines().empty());
    Hold(notice, clock, 1);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.Lines()[0].find("XOFF"), std::string::npos) << log.Lines()[0];
    Hold(notice, clock, 400);  // 40 s more of the same hold
    EXPECT_EQ(log.Lines().size(), 1u);

    clock.Advance(500);  // the write went out; the next one is held anew
    Hold(notice, clock, 5);
    EXPECT_EQ(log.Lines().size(), 1u);
    Hold(notice, clock, 5);
    EXPECT_EQ(log.Lines().size(), 2u);
}

TEST(HeldWriteNotice, NamesWhatHoldsTheLine) {
    FlowControlSettings hardware;
    hardware.OutCTSFlow = true;
    hardware.ControlRTS = rtsHandshake;
    EXPECT_NE(HeldWriteNotice::Line(hardware).find("CTS"), std::string::npos);
    EXPECT_EQ(HeldWriteNotice::Line(FlowControlSettings{}).find("XOFF"), std::string::npos);
}

}  // namespace
