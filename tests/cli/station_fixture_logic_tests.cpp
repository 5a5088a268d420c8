// How a fixture whose adapter stays tells its next board, on the injected clock: a modem
// line's edges and its debounce, and the operator's scans routed to their slots with the
// label rules.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "station/presence_line.h"
#include "station/scan_labels.h"

namespace {

using namespace std::chrono_literals;

// Boards taken when the line holds each state from its time on (ms); a board taken is
// programmed at once, so every look while it is there after the first is "left in place".
TEST(PresenceLine, TakesOneBoardPerOffAndOnAndNoneForABounce) {
    // A state of the line: on means the watched status bit is set in what Look is given, before
    // any inversion.
    struct Step {
        int atMs;
        bool on;
    };
    const struct {
        const char* name;
        bool inverted;
        std::vector<Step> steps;
        // How many times Look must report a board to take over the whole run.
        int boards;
    } cases[] = {
        {"a board there at the start", false, {{0, true}}, 1},
        {"an empty fixture", false, {{0, false}}, 0},
        {"left in place is never taken twice", false, {{0, true}, {5000, true}}, 1},
        {"off for the debounce, then on", false, {{0, true}, {1000, false}, {1200, true}}, 2},
        {"a bounce shorter than the debounce", false, {{0, true}, {1000, false}, {1150, true}}, 1},
        {"bounces that add up past the debounce", false,
         {{0, true}, {1000, false}, {1150, true}, {1160, false}, {1310, true}}, 1},
        {"three boards", false, {{0, true}, {100, false}, {400, true}, {500, false}, {750, true}}, 3},
        {"inverted: on while empty", true, {{0, false}, {100, true}, {400, false}}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Debounce is 200 ms. In the bounce cases the line is held off 150 ms, once or twice with
        // a 10 ms on between, and that keeps one board. Off for 200 ms or more without a break
        // makes a second board, so off time does not add up across bounces.
        PresenceLine line(PresentRule{kStatusDsr, c.inverted, 200ms});
        // A default time point serves as the clock's zero, so no real clock is read and every look
        // time is exact.
        const auto start = PresenceLine::Clock::time_point{};
        int boards = 0;
        for (std::size_t k = 0; k < c.steps.size(); ++k) {
            // Each step lasts until the next step's time; the last runs 1000 ms more, well past
            // the debounce. Example: in the bounce case, off is looked at from 1000 to 1145 ms and
            // on again at 1150.
            const int until = k + 1 < c.steps.size() ? c.steps[k + 1].atMs : c.steps[k].atMs + 1000;
            // Looks every 5 ms, as the station does, with other lines on beside.
            for (int t = c.steps[k].atMs; t < until; t += 5) {
                // CTS is always set beside it, so Look must pick out only the rule's own bit; with
                // DSR clear the mask is just CTS.
                const unsigned lines = (c.steps[k].on ? kStatusDsr : 0u) | kStatusCts;
                // Look returns true once per board to take. Taken is called at once, as the
                // station does when it programs, so later looks while the board stays return
                // false.
                if (line.Look(lines, start + std::chrono::milliseconds(t))) {
                    ++boards;
                    line.Taken();
                }
            }
        }
        EXPECT_EQ(boards, c.boards);
    }
}

// Awaited says what the line must do next. Before Taken it waits for the line on; after it, for
// the line off through the whole debounce, given in ms.
TEST(PresenceLine, SaysWhatTheSlotWaitsFor) {
    PresenceLine line(PresentRule{kStatusCd, false, 300ms});
    EXPECT_EQ(line.Awaited(), "a board (CD on)");
    line.Taken();
    EXPECT_EQ(line.Awaited(), "the board to go (CD off for 300 ms)");
    // A name that is not a status line gives no rule; a leading '!' sets inverted.
    EXPECT_FALSE(ParsePresentLine("dtr"));
    const std::optional<PresentRule> inverted = ParsePresentLine("!RI");
    ASSERT_TRUE(inverted);
    EXPECT_EQ(inverted->line, kStatusRi);
    EXPECT_TRUE(inverted->inverted);
}

TEST(ScanRoute, FindsTheSlotALineIsFor) {
    const std::vector<std::string> one{"/dev/ttyUSB0"};
    const std::vector<std::string> three{"/dev/ttyUSB0", "rfc2217://jig:4001", "/dev/ttyUSB2"};
    const struct {
        const char* line;
        // A reference into one or three, which both outlive the cases array.
        const std::vector<std::string>& slots;
        std::vector<bool> waiting;
        std::optional<std::size_t> slot;
        std::string label;  // or the refusal's start
    } cases[] = {
        {"SN 0042 A", one, {true}, 0, "SN 0042 A"},  // one slot: the whole line, spaces inside kept
        {"", one, {true}, 0, ""},
        {"  SN1  ", one, {true}, 0, "SN1"},
        {"2 SN7", three, {true, true, true}, 1, "SN7"},
        {"rfc2217://jig:4001 SN8", three, {true, true, true}, 1, "SN8"},
        {"3", three, {false, false, true}, 2, ""},
        {"SN9", three, {false, true, false}, 1, "SN9"},
        {"SN9", three, {true, true, false}, std::nullopt, "2 slots wait for a scan"},
        {"SN9", three, {false, false, false}, std::nullopt, "no slot is waiting"},
        {"1 SN10", three, {false, true, true}, std::nullopt, "slot 1 (/dev/ttyUSB0) is not waiting"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // RouteScan gives either a zero-based slot with its trimmed label, or no slot and a
        // refusal. With several slots, a leading word that names a slot by its one-based number or
        // its path picks that slot and the rest is the label. Otherwise the whole line goes to the
        // single waiting slot. The line is refused when no slot or two slots wait, or when the
        // named slot is not waiting.
        const ScanRoute route = RouteScan(c.line, c.slots, c.waiting);
        EXPECT_EQ(route.slot, c.slot);
        if (c.slot) {
            EXPECT_EQ(route.label, c.label);
        } else {
            // Only the start of the refusal is fixed; rfind at position 0 checks it as a prefix.
            EXPECT_EQ(route.refusal.rfind(c.label, 0), 0u) << route.refusal;
        }
    }
}

// LabelRules takes an optional pattern and whether one label may be scanned again. Take returns a
// refusal text, or nothing when the label is accepted and remembered with the place it is given.
TEST(LabelRules, RefuseAMismatchAndASecondScanOfOneLabel) {
    LabelRules rules(std::string("SN[0-9]{4}"), false);
    const std::optional<std::string> bad = rules.Take("SN12", "slot 1, board 1");
    ASSERT_TRUE(bad);
    EXPECT_NE(bad->find("does not match --label-pattern 'SN[0-9]{4}'"), std::string::npos) << *bad;
    EXPECT_TRUE(rules.Take("", "slot 1, board 1")) << "with a pattern, no label is refused too";
    // The refused SN12 and the refused empty label left nothing behind, so SN0001 is accepted and
    // remembered as slot 1, board 1.
    EXPECT_FALSE(rules.Take("SN0001", "slot 1, board 1"));
    const std::optional<std::string> twice = rules.Take("SN0001", "slot 2, board 4");
    ASSERT_TRUE(twice);
    // A duplicate's refusal names the place where the label was first taken, not the new one.
    EXPECT_NE(twice->find("was scanned already (slot 1, board 1)"), std::string::npos) << *twice;

    // With the second argument true, the same label is accepted twice.
    LabelRules again(std::nullopt, true);
    EXPECT_FALSE(again.Take("A", "slot 1, board 1"));
    EXPECT_FALSE(again.Take("A", "slot 1, board 2"));
    LabelRules plain(std::nullopt, false);
    EXPECT_FALSE(plain.Take("", "slot 1, board 1"));
    EXPECT_FALSE(plain.Take("", "slot 1, board 2")) << "no label is never a duplicate";
    // An unclosed bracket makes the pattern invalid, so a problem text comes back.
    EXPECT_TRUE(LabelPatternProblem("SN[0-9"));
}

}  // namespace
