#include "port/comm_lines.h"

namespace {

DWORD LastErrorUnless(BOOL ok) { return ok ? ERROR_SUCCESS : GetLastError(); }

class SystemCalls final : public CommLineCalls {
public:
    DWORD Escape(HANDLE handle, DWORD function) override {
        return LastErrorUnless(EscapeCommFunction(handle, function));
    }
    DWORD GetState(HANDLE handle, DCB& dcb) override {
        dcb.DCBlength = sizeof(DCB);
        return LastErrorUnless(GetCommState(handle, &dcb));
    }
    DWORD SetState(HANDLE handle, const DCB& dcb) override {
        DCB copy = dcb;
        return LastErrorUnless(SetCommState(handle, &copy));
    }
};

}  // namespace

CommLineCalls& SystemCommLineCalls() {
    static SystemCalls calls;
    return calls;
}

DWORD SetCommModemLine(CommLineCalls& calls, HANDLE handle, ModemLine line, bool on) {
    DWORD function = on ? SETRTS : CLRRTS;
    if (line == kLineDtr) function = on ? SETDTR : CLRDTR;
    if (calls.Escape(handle, function) == ERROR_SUCCESS) return ERROR_SUCCESS;
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    if (DWORD error = calls.GetState(handle, dcb); error != ERROR_SUCCESS) return error;
    if (line == kLineDtr) {
        dcb.fDtrControl = on ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    } else {
        dcb.fRtsControl = on ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    }
    return calls.SetState(handle, dcb);
}
