// Reset sequences as the command line and the stored settings give them, and the board's
// reset made of them on a line through the tty seam.
#include "port/reset_sequence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/tty_port.h"
#include "programming/board_reset.h"
#include "programming/clock.h"
#include "tests/port/fake_tty.h"

namespace {

// Each step as a word: "D1", "R0", "W100".
std::string Words(const ResetSequence& sequence) {
    // Steps are joined with "|" only between words, so a sequence without steps gives the empty
    // string, which the cases below expect for "none".
    std::string words;
    for (const ResetStep& step : sequence.Steps()) {
        if (!words.empty()) words += '|';
        if (step.kind == ResetStep::Kind::Wait) {
            words += 'W';
            words += std::to_string(step.ms);
        } else {
            // Any line other than kLineDtr is written as R.
            words += step.line == kLineDtr ? 'D' : 'R';
            words += step.on ? '1' : '0';
        }
    }
    return words;
}

TEST(ResetSequenceParse, NamedAndCustomSequences) {
    struct Case {
        const char* text;
        const char* steps;
        const char* stored;
    };
    // Named sequences match in any case and are stored under their upper-case name, while custom
    // steps are stored exactly as typed; "dtr" expands to D1|W100|D0|W100, and "dtr-rts" switches
    // both lines before each shared wait.
    const Case cases[] = {
        {"none", "", "None"},
        {"NONE", "", "None"},
        {"dtr", "D1|W100|D0|W100", "DTR"},
        {"rts", "R1|W100|R0|W100", "RTS"},
        {"dtr-rts", "D1|R1|W100|D0|R0|W100", "DTR-RTS"},
        {"DTR-RTS", "D1|R1|W100|D0|R0|W100", "DTR-RTS"},
        {"D0|R1|W100|D1|R0|W50", "D0|R1|W100|D1|R0|W50", "D0|R1|W100|D1|R0|W50"},
        {"W0", "W0", "W0"},
        {"W10000", "W10000", "W10000"},
        {"W5000|D1|W5000", "W5000|D1|W5000", "W5000|D1|W5000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ResetSequence sequence = ResetSequence::Parse(c.text);
        EXPECT_EQ(Words(sequence), c.steps);
        EXPECT_EQ(sequence.Text(), c.stored);
        // None() is true only for a sequence without steps, which among these cases is "none" in
        // either spelling.
        EXPECT_EQ(sequence.None(), std::string(c.steps).empty());
    }
    // "D1" plus 31 "|D0" makes exactly 32 steps, the most a sequence may hold.
    std::string longest = "D1";
    for (int i = 1; i < 32; ++i) longest += "|D0";
    EXPECT_EQ(ResetSequence::Parse(longest).Steps().size(), 32u);
    // WaitMs sums every wait: the two W100 steps of "dtr" give 200.
    EXPECT_EQ(ResetSequence::Parse("dtr").WaitMs(), 200u);
}

TEST(ResetSequenceParse, EveryFaultNamesItsStep) {
    // "D1" plus 32 "|D0" makes 33 steps, one past the limit.
    std::string tooLong = "D1";
    for (int i = 1; i < 33; ++i) tooLong += "|D0";
    struct Case {
        std::string text;
        const char* error;
    };
    // Each fault names the 1-based step and quotes it. Letters in custom steps are upper-case
    // only, and a named sequence cannot stand as a step. An over-long number reports the same
    // limit as W10001. In "W6000|D1|W4001" no single wait is too long, but the running total
    // reaches 10001 at step 3.
    const Case cases[] = {
        {"", "empty: none, dtr, rts, dtr-rts, or steps such as D1|W100|D0"},
        {"D1||D0", "step 2 \"\": empty (two \"|\" in a row, or one at an end)"},
        {"D1|", "step 2 \"\": empty (two \"|\" in a row, or one at an end)"},
        {"D2", "step 1 \"D2\": DTR takes 1 (on) or 0 (off)"},
        {"D", "step 1 \"D\": DTR takes 1 (on) or 0 (off)"},
        {"W100|R10", "step 2 \"R10\": RTS takes 1 (on) or 0 (off)"},
        {"d1", "step 1 \"d1\": not a step: D1, D0 (DTR on, off), R1, R0 (RTS on, off) or W<ms> (wait)"},
        {"D1|X", "step 2 \"X\": not a step: D1, D0 (DTR on, off), R1, R0 (RTS on, off) or W<ms> (wait)"},
        {"dtr|W10", "step 1 \"dtr\": not a step: D1, D0 (DTR on, off), R1, R0 (RTS on, off) or W<ms> (wait)"},
        {"W", "step 1 \"W\": a wait needs its milliseconds, as in W100"},
        {"W-5", "step 1 \"W-5\": a wait is W and whole milliseconds, as in W100"},
        {"W1.5", "step 1 \"W1.5\": a wait is W and whole milliseconds, as in W100"},
        {"W 5", "step 1 \"W 5\": a wait is W and whole milliseconds, as in W100"},
        {"W10001", "step 1 \"W10001\": longer than the 10000 ms a sequence may wait"},
        {"W99999999999999999999999", "step 1 \"W99999999999999999999999\": longer than the 10000 ms a sequence may wait"},
        {"W6000|D1|W4001", "step 3 \"W4001\": the waits come to more than the 10000 ms a sequence may wait"},
        {tooLong, "more than 32 steps"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            ResetSequence::Parse(c.text);
            // ADD_FAILURE keeps the loop going, so one accepted case does not hide the results of
            // the rest.
            ADD_FAILURE() << "accepted";
        } catch (const ResetSequenceError& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

// Reading stored text never throws: a value that does not parse, as "sometimes", reads as None,
// named sequences come back under their upper-case name, and custom steps come back unchanged.
TEST(ResetSequenceParse, StoredTextsReadAsARunTakesThem) {
    EXPECT_EQ(StoredResetText(""), "None");  // a file or key without the value
    EXPECT_EQ(StoredResetText("dtr"), "DTR");
    EXPECT_EQ(StoredResetText("D1|W20|D0"), "D1|W20|D0");
    EXPECT_EQ(StoredResetText("sometimes"), "None");
}

// The run's clock; its waits go into the tty's record of calls.
class RecordingClock final : public Clock {
public:
    explicit RecordingClock(FakeTty& tty) : tty_(tty) {}
    // TickCount reports the fake tty's time, which only Sleep advances, so the reset sees exactly
    // the waits it asked for.
    std::uint32_t TickCount() override { return static_cast<std::uint32_t>(tty_.now); }
    void Sleep(std::uint32_t ms) override {
        // Waits go into the same list as the line changes, so one comparison checks their order.
        tty_.calls.push_back("wait " + std::to_string(ms));
        tty_.now += ms;
    }

private:
    FakeTty& tty_;
};

TEST(BoardReset, StepsReachTheTtyInOrderWithTheirWaits) {
    struct Case {
        const char* sequence;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"none", {}},
        {"dtr", {"lines on DTR", "wait 100", "lines off DTR", "wait 100"}},
        {"dtr-rts", {"lines on DTR", "lines on RTS", "wait 100", "lines off DTR", "lines off RTS", "wait 100"}},
        {"D0|R1|W100|D1|R0|W50",
         {"lines off DTR", "lines on RTS", "wait 100", "lines on DTR", "lines off RTS", "wait 50"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sequence);
        FakeTty tty;
        PortSettings settings;
        settings.Port = "ttyUSB0";
        TtyPort port(settings, tty);
        port.PortOpen();
        // Cleared after opening, so only the reset's own calls are compared.
        tty.calls.clear();
        RecordingClock clock(tty);
        const std::uint64_t before = tty.now;
        ResetBoard(port, clock, ResetSequence::Parse(c.sequence));
        EXPECT_EQ(tty.calls, c.calls);
        // The time that passed equals the sequence's total wait, 200 ms for "dtr"; without a stop
        // check each wait reaches the clock whole, as "wait 100".
        EXPECT_EQ(tty.now - before, ResetSequence::Parse(c.sequence).WaitMs());
    }
}

TEST(BoardReset, LineWithoutModemLinesEndsTheResetAtItsFirstLineStep) {
    FakeTty tty;
    PortSettings settings;
    settings.Port = "/dev/pts/4";
    TtyPort port(settings, tty);
    port.PortOpen();
    tty.modemResult = -ENOTTY;  // what a pseudo-terminal answers
    tty.calls.clear();
    RecordingClock clock(tty);
    try {
        // The leading W10 runs, then R1 fails; the later W100 and R0 are never tried, as the call
        // log after the catch shows.
        ResetBoard(port, clock, ResetSequence::Parse("W10|R1|W100|R0"));
        FAIL() << "no failure";
    } catch (const EBoardReset& e) {
        // The message carries the errno, 25 for ENOTTY, in the same wording the port uses for its
        // other failures.
        EXPECT_STREQ(e.what(),
                     "Unable to raise RTS on /dev/pts/4 for the board's reset: EscapeCommFunction function failed "
                     "(win error code: 25)");
        EXPECT_NE(e.Advice().find("cannot drive RTS"), std::string::npos) << e.Advice();
    }
    EXPECT_EQ(tty.calls, (std::vector<std::string>{"wait 10", "lines on RTS"}));
}

TEST(BoardReset, ClosedPortFailsAsEveryOperationDoes) {
    FakeTty tty;
    // The port is never opened, so the first line step of "dtr" already fails.
    TtyPort port(PortSettings{}, tty);
    RecordingClock clock(tty);
    EXPECT_THROW(ResetBoard(port, clock, ResetSequence::Parse("dtr")), EBoardReset);
}

}  // namespace

TEST(BoardReset, AStopEndsTheResetAtTheNextLookWithoutAnotherStep) {
    FakeTty tty;
    PortSettings settings;
    settings.Port = "ttyUSB0";
    TtyPort port(settings, tty);
    port.PortOpen();
    tty.calls.clear();
    RecordingClock clock(tty);
    int asked = 0;
    // The stop check returns true at its third asking. With a check given, waits are made in 50 ms
    // slices, and the log shows the stop came after the second slice of the first W100.
    const bool done = ResetBoard(port, clock, ResetSequence::Parse("dtr"), [&asked] { return ++asked == 3; });
    // false means the reset was stopped before its end.
    EXPECT_FALSE(done);
    // After the line step and two slices of the first wait: the rest is never made.
    EXPECT_EQ(tty.calls, (std::vector<std::string>{"lines on DTR", "wait 50", "wait 50"}));
    // Same open port, with a fresh counter and a fresh log.
    asked = 0;
    tty.calls.clear();
    // A check that never stops lets the run finish and return true: 120 ms goes as 50, 50 and the
    // remaining 20, and D0 follows.
    EXPECT_TRUE(ResetBoard(port, clock, ResetSequence::Parse("W120|D0"), [&asked] { return ++asked > 99; }));
    EXPECT_EQ(tty.calls, (std::vector<std::string>{"wait 50", "wait 50", "wait 20", "lines off DTR"}));
}
