/*
 * Forwards the line calls to Win32 and sets DTR or RTS by trying the escape first, then
 * SetCommState with one control field changed, saving that DCB only when a call succeeds.
 */
#include "port/comm_lines.h"

namespace {

DWORD LastErrorUnless(BOOL ok) { return ok ? ERROR_SUCCESS : GetLastError(); }

class SystemCalls final : public CommLineCalls {
public:
    DWORD Escape(HANDLE handle, DWORD function) override {
        return LastErrorUnless(EscapeCommFunction(handle, function));
    }
    DWORD SetState(HANDLE handle, const DCB& dcb) override {
        // SetCommState takes a non-const pointer, so the const DCB is copied.
        DCB copy = dcb;
        return LastErrorUnless(SetCommState(handle, &copy));
    }
};

}  // namespace

CommLineCalls& SystemCommLineCalls() {
    static SystemCalls calls;
    return calls;
}

DWORD SetCommModemLine(CommLineCalls& calls, HANDLE handle, DCB& state, ModemLine line, bool on) {
    DWORD function = on ? SETRTS : CLRRTS;
    // Any line other than kLineDtr is treated as RTS.
    if (line == kLineDtr) function = on ? SETDTR : CLRDTR;
    DCB wanted = state;
    if (line == kLineDtr) {
        wanted.fDtrControl = on ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    } else {
        wanted.fRtsControl = on ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    }
    DWORD result = calls.Escape(handle, function);
    if (result != ERROR_SUCCESS) result = calls.SetState(handle, wanted);
    if (result == ERROR_SUCCESS) state = wanted;
    return result;
}
