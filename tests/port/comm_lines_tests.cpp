// DTR and RTS on a COM port: which Win32 calls set them, and the DCB fallback for drivers
// (Wine's among them) that refuse EscapeCommFunction.
#include "port/comm_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/comm_port.h"
#include "port/com_port_error.h"

namespace {

// Records each call and answers as a test says.
class RecordingCalls final : public CommLineCalls {
public:
    DWORD escapeResult = ERROR_SUCCESS;
    DWORD setResult = ERROR_SUCCESS;
    DCB state{};  // what SetCommState last wrote
    std::vector<std::string> calls;

    DWORD Escape(HANDLE, DWORD function) override {
        const char* name = function == SETDTR ? "SETDTR" : function == CLRDTR ? "CLRDTR"
                         : function == SETRTS ? "SETRTS" : function == CLRRTS ? "CLRRTS" : "?";
        calls.push_back(std::string("escape ") + name);
        return escapeResult;
    }
    DWORD SetState(HANDLE, const DCB& dcb) override {
        calls.push_back("set state dtr " + std::to_string(dcb.fDtrControl) + " rts " + std::to_string(dcb.fRtsControl));
        if (setResult == ERROR_SUCCESS) state = dcb;
        return setResult;
    }
};

HANDLE const kHandle = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(0x40));

TEST(CommModemLines, EscapeFirstAndTheDcbWhenItIsRefused) {
    struct Case {
        const char* what;
        ModemLine line;
        bool on;
        DWORD escape, set;
        std::vector<std::string> calls;
        DWORD result;
    };
    const Case cases[] = {
        {"a real adapter takes SETDTR", kLineDtr, true, ERROR_SUCCESS, ERROR_SUCCESS, {"escape SETDTR"}, ERROR_SUCCESS},
        {"CLRRTS", kLineRts, false, ERROR_SUCCESS, ERROR_SUCCESS, {"escape CLRRTS"}, ERROR_SUCCESS},
        {"Wine refuses the escape: DTR through the DCB", kLineDtr, true, ERROR_NOT_SUPPORTED, ERROR_SUCCESS,
         {"escape SETDTR", "set state dtr 1 rts 2"}, ERROR_SUCCESS},
        {"and RTS off through it", kLineRts, false, ERROR_NOT_SUPPORTED, ERROR_SUCCESS,
         {"escape CLRRTS", "set state dtr 0 rts 0"}, ERROR_SUCCESS},
        {"a driver that takes neither", kLineDtr, false, ERROR_INVALID_FUNCTION, ERROR_INVALID_FUNCTION,
         {"escape CLRDTR", "set state dtr 0 rts 2"}, ERROR_INVALID_FUNCTION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingCalls calls;
        DCB state{};  // as the open put it in effect
        state.DCBlength = sizeof(DCB);
        state.fDtrControl = DTR_CONTROL_DISABLE;
        state.fRtsControl = RTS_CONTROL_HANDSHAKE;  // a line the step does not name stays
        calls.escapeResult = c.escape;
        calls.setResult = c.set;
        EXPECT_EQ(SetCommModemLine(calls, kHandle, state, c.line, c.on), c.result);
        EXPECT_EQ(calls.calls, c.calls);
        // The line as it now stands, whichever call set it; unchanged when both failed.
        const unsigned expected = c.result != ERROR_SUCCESS ? (c.line == kLineDtr ? DTR_CONTROL_DISABLE : RTS_CONTROL_HANDSHAKE)
                                  : c.line == kLineDtr ? (c.on ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE)
                                                       : (c.on ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE);
        EXPECT_EQ(c.line == kLineDtr ? state.fDtrControl : state.fRtsControl, expected);
    }
}

TEST(CommModemLines, AClosedPortRaisesTheEscapesText) {
    RecordingCalls calls;
    CommPort port(PortSettings{}, calls);
    try {
        port.PortSetModemLine(kLineDtr, true);
        FAIL() << "no failure";
    } catch (const EComPort& e) {
        EXPECT_STREQ(e.what(), "EscapeCommFunction function failed (win error code: 6)");
    }
    EXPECT_TRUE(calls.calls.empty());
}

}  // namespace
