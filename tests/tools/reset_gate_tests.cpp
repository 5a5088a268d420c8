// The simulated board's reset: when its bootloader listens.
#include "tools/devsim/reset_gate.h"

#include <gtest/gtest.h>

namespace {

using devsim::ResetGate;
using devsim::ResetLine;
using std::chrono::milliseconds;

TEST(ResetGate, ListensOnlyWithinTheWindowAfterAnEdgeOfTheWiredLine) {
    const ResetGate::Time t0{};
    struct Case {
        const char* what;
        ResetLine wiring;
        bool dtr;       // the line set on at t0 + 10 ms
        int firstMs;    // when the first bytes come
        bool passes;
    };
    const Case cases[] = {
        {"DTR edge, bytes in time", ResetLine::Dtr, true, 500, true},
        {"DTR edge, bytes late", ResetLine::Dtr, true, 511, false},
        {"RTS edge on a DTR-wired board", ResetLine::Dtr, false, 50, false},
        {"RTS edge, either wired", ResetLine::Either, false, 50, true},
        {"RTS edge, RTS wired", ResetLine::Rts, false, 50, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetGate gate(milliseconds(500), c.wiring);
        EXPECT_FALSE(gate.Pass(t0)) << "a board running its application";
        gate.SetLine(c.dtr, true, t0 + milliseconds(10));
        EXPECT_EQ(gate.Pass(t0 + milliseconds(c.firstMs)), c.passes);
        // Once the bootloader has heard a packet it stays, however long the run takes.
        if (c.passes) {
            EXPECT_TRUE(gate.Pass(t0 + milliseconds(60000)));
        }
    }
}

TEST(ResetGate, TheLatestEdgeCountsAndALineSetAsItStandsIsNone) {
    const ResetGate::Time t0{};
    ResetGate gate(milliseconds(100), ResetLine::Either);
    gate.SetLine(true, false, t0);  // off already: no edge
    EXPECT_EQ(gate.Edges(), 0u);
    gate.SetLine(true, true, t0);
    gate.SetLine(true, false, t0 + milliseconds(100));  // D1|W100|D0
    EXPECT_EQ(gate.Edges(), 2u);
    EXPECT_TRUE(gate.Pass(t0 + milliseconds(190)));
    gate.NewConnection();
    EXPECT_FALSE(gate.Pass(t0 + milliseconds(195))) << "a new client finds the application running";
    EXPECT_TRUE(ResetGate().Pass(t0)) << "without a window the bootloader always listens";
}

}  // namespace
