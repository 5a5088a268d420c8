#include "system/fine_time.h"

#include <windows.h>

namespace {

using TimerPeriodCall = UINT(WINAPI*)(UINT);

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
    static const MillisecondPeriod period;
    ::Sleep(milliseconds);
}
