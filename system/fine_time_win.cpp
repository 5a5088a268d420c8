#include "system/fine_time.h"

#include <windows.h>

namespace {

using TimerPeriodCall = UINT(WINAPI*)(UINT);
using DelayCall = LONG(NTAPI*)(BOOLEAN, PLARGE_INTEGER);

// timeBeginPeriod lives in winmm.dll. It is looked up at run time, so the programs import
// only the system's core libraries; without it sleeps keep the default period.
class MillisecondPeriod {
public:
    MillisecondPeriod() : winmm_(LoadLibraryW(L"winmm.dll")) {
        if (winmm_ == nullptr) return;
        begin_ = Lookup("timeBeginPeriod");
        end_ = Lookup("timeEndPeriod");
        if (begin_ == nullptr || end_ == nullptr || begin_(1) != 0) end_ = nullptr;
    }
    ~MillisecondPeriod() {
        if (end_ != nullptr) end_(1);
        if (winmm_ != nullptr) FreeLibrary(winmm_);
    }
    MillisecondPeriod(const MillisecondPeriod&) = delete;
    MillisecondPeriod& operator=(const MillisecondPeriod&) = delete;

private:
    TimerPeriodCall Lookup(const char* name) const {
        // void(*)() converts to any function pointer without a cast-function-type warning.
        return reinterpret_cast<TimerPeriodCall>(reinterpret_cast<void (*)()>(GetProcAddress(winmm_, name)));
    }

    HMODULE winmm_;
    TimerPeriodCall begin_ = nullptr;
    TimerPeriodCall end_ = nullptr;
};

const MillisecondPeriod& HeldPeriod() {
    static const MillisecondPeriod period;
    return period;
}

// Sleep() and SleepEx() take whole milliseconds; the call beneath them takes 100 ns units.
// It is in ntdll.dll, which every process has loaded.
DelayCall DelayExecution() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr) return nullptr;
    return reinterpret_cast<DelayCall>(reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "NtDelayExecution")));
}

std::int64_t Frequency() {
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);  // never fails on Windows XP and later
    return frequency.QuadPart > 0 ? frequency.QuadPart : 1;
}

}  // namespace

std::uint64_t PreciseMicroseconds() {
    static const std::int64_t frequency = Frequency();
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    const std::int64_t count = now.QuadPart;
    // Split so that count * 1000000 cannot overflow however long the machine has run.
    return static_cast<std::uint64_t>(count / frequency * 1000000 + count % frequency * 1000000 / frequency);
}

std::uint64_t PreciseMilliseconds() { return PreciseMicroseconds() / 1000; }

void FineSleep(std::uint32_t milliseconds) {
    HeldPeriod();
    ::Sleep(milliseconds);
}

void FineSleepMicroseconds(std::uint64_t microseconds) {
    HeldPeriod();
    static const DelayCall delay = DelayExecution();
    constexpr std::uint64_t kLongest = std::uint64_t{0xFFFFFFFEu} * 1000;  // below INFINITE
    if (microseconds > kLongest) microseconds = kLongest;
    if (delay == nullptr) {
        ::Sleep(static_cast<DWORD>((microseconds + 999) / 1000));
        return;
    }
    LARGE_INTEGER interval{};
    interval.QuadPart = -static_cast<LONGLONG>(microseconds * 10);  // negative: from now on
    delay(FALSE, &interval);
}

void HoldFineTimerPeriod() { HeldPeriod(); }
