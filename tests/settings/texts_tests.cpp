// The error box's full stop, and the flow-control summary read from and applied to the switches.
#include <gtest/gtest.h>

#include "programming/error_box_text.h"
#include "settings/setting_texts.h"

// The cases pin down when a full stop is added: texts ending in ')', ',', '!', '-', a space or '.'
// itself stay as given, while texts ending in '/', a digit or a Cyrillic letter get one. The empty
// text stays empty.
TEST(ErrorBoxTextTest, FullStopUnlessTheTextEndsInOneOrBelowIt) {
    struct Case {
        const char* text;
        const char* shown;
    } const cases[] = {
        {"Failed to store settings", "Failed to store settings."},
        {"File access denied.", "File access denied."},
        {"Unable to open com port (win error code: 2)", "Unable to open com port (win error code: 2)"},  // ')' < '.'
        {"Ошибка!", "Ошибка!"},
        {"list,", "list,"},
        {"dash-", "dash-"},
        {"trailing ", "trailing "},
        {"path/", "path/."},        // '/' sorts just above '.'
        {"digit 0", "digit 0."},
        {"Нет ответа", "Нет ответа."},  // any letter beyond ASCII sorts above it
        {"", ""},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE tags any failure with the case's text, so a failing row in the loop can be
        // told apart from the others.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ErrorBoxText(c.text), c.shown);
    }
}

// Each case checks both directions. The summary is read from the four switches, and then that
// summary is applied to switches set otherwise and must be read back unchanged.
TEST(FlowControlTest, SummaryAndApplyAgree) {
    struct Case {
        const char* name;
        TRTSFlowControl rts;
        bool cts, xin, xout;
        const char* summary;
    } const cases[] = {
        {"values at creation", rtsDisable, false, false, false, "None"},
        {"hardware", rtsHandshake, true, false, false, "Hardware"},
        {"software", rtsDisable, false, true, true, "Software"},
        {"only XON/XOFF in", rtsDisable, false, true, false, "Custom"},
        {"RTS on, nothing else", rtsEnable, false, false, false, "Custom"},
        {"handshake without CTS", rtsHandshake, false, false, false, "Custom"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FlowControlSettings flow;
        flow.ControlRTS = c.rts;
        flow.OutCTSFlow = c.cts;
        flow.XonXoffIn = c.xin;
        flow.XonXoffOut = c.xout;
        // DTR is set to enable to show the summary ignores it. The non-Custom branch then expects
        // applying a named summary to set DTR to disable.
        flow.ControlDTR = dtrEnable;  // plays no part
        EXPECT_EQ(FlowControlSummary(flow), c.summary);
        // applied starts with RTS toggle and CTS on, so any change made by applying "Custom" would
        // show in ControlRTS.
        FlowControlSettings applied;
        applied.ControlRTS = rtsToggle;
        applied.OutCTSFlow = true;
        ApplyFlowControlText(applied, c.summary);
        if (std::string(c.summary) == "Custom") {
            EXPECT_EQ(applied.ControlRTS, rtsToggle) << "Custom changes nothing";
        } else {
            EXPECT_EQ(FlowControlSummary(applied), c.summary);
            EXPECT_EQ(applied.ControlDTR, dtrDisable);
        }
    }
}
