#pragma once
// How DTR and RTS are set on a Windows COM port, over the three Win32 calls involved so that a
// test can record them and answer for the driver. Windows only.
#include <windows.h>

#include "port/modem_line.h"

class CommLineCalls {
public:
    virtual ~CommLineCalls() = default;
    // Each returns ERROR_SUCCESS or the call's GetLastError().
    virtual DWORD Escape(HANDLE handle, DWORD function) = 0;    // EscapeCommFunction
    virtual DWORD SetState(HANDLE handle, const DCB& dcb) = 0;  // SetCommState
};

// The system's calls.
CommLineCalls& SystemCommLineCalls();

// Sets the line on or off. EscapeCommFunction (SETDTR, CLRDTR, SETRTS, CLRRTS) is what
// drivers of real adapters take; Wine refuses it on the ports it maps (ERROR_NOT_SUPPORTED),
// and some drivers do too, so the line's control in the DCB (enable / disable) through
// SetCommState follows when it fails. `state` is the DCB the port put in effect, with the
// lines as they were last set: the fallback writes it back with only this line changed (Wine's
// GetCommState reports both lines enabled on a pseudo-terminal whatever was set, so a DCB read
// back would turn the other line on), and a line set either way is noted in it. Returns
// ERROR_SUCCESS, or the error of the call that failed last.
DWORD SetCommModemLine(CommLineCalls& calls, HANDLE handle, DCB& state, ModemLine line, bool on);
