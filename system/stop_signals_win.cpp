#include "system/stop_signals.h"

#include <atomic>

#include "system/stop_signals_win.h"

namespace {

std::atomic<bool> stopSeen{false};

HANDLE MakeStopEvent() { return ::CreateEventW(nullptr, TRUE, FALSE, nullptr); }

// Windows calls this on a thread of its own, so it may do what the stop needs at once.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            RaiseStop();
            return TRUE;  // handled: the process winds its boards down itself
        case CTRL_CLOSE_EVENT:
            // The console's window is closing: Windows ends the process once this returns
            // (and after 5 s regardless), so the run gets what time there is to stop after
            // its reply and close the port; a process that ends sooner ends the wait with it.
            RaiseStop();
            ::Sleep(4500);
            return TRUE;
        default: return FALSE;
    }
}

}  // namespace

HANDLE StopEvent() {
    static const HANDLE event = MakeStopEvent();  // lives as long as the process
    return event;
}

void RaiseStop() {
    stopSeen = true;
    ::SetEvent(StopEvent());
}

void StopSignals::Install() {
    StopEvent();
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

// A worker is a process of its own on Windows: there is no inherited pipe to forget.
void StopSignals::ForgetWakePipe() {}

bool StopSignals::StopRequested() { return stopSeen; }

// The front end waits on StopEvent() instead; no descriptor stands for it.
int StopSignals::WakeDescriptor() { return -1; }

void StopSignals::Drain() {}
