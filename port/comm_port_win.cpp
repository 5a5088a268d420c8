#include "port/comm_port.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "port/com_name.h"
#include "port/com_port_error.h"
#include "port/comm_state.h"
#include "system/fine_time.h"
#include "system/unique_handle.h"

namespace {

constexpr const char* kOpenFailed = kPortOpenFailedText;

[[noreturn]] void Fail(const char* text, DWORD error) { throw EComPort::WithError(text, static_cast<int>(error)); }
[[noreturn]] void FailWithLastError(const char* text) { Fail(text, GetLastError()); }

DWORD Clamped(std::size_t count) {
    return count > std::numeric_limits<DWORD>::max() ? std::numeric_limits<DWORD>::max() : static_cast<DWORD>(count);
}

}  // namespace

CommPort::CommPort(PortSettings settings, CommLineCalls& lineCalls)
    : settings_(std::move(settings)), lineCalls_(lineCalls) {}

CommPort::~CommPort() {
    if (handle_ == INVALID_HANDLE_VALUE) return;
    PurgeComm(handle_, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    Release();
}

void CommPort::PortOpen() {
    if (handle_ != INVALID_HANDLE_VALUE) return;
    if (settings_.Port.empty()) Fail(kOpenFailed, ERROR_FILE_NOT_FOUND);
    const unsigned number = ComPortNumber(settings_.Port);
    if (number == 0) Fail(kOpenFailed, ERROR_INVALID_NAME);
    // Before the open, which raises DTR and would reset a board that another run programs.
    if (const DWORD error = guard_.Take(number); error != ERROR_SUCCESS) Fail(kOpenFailed, error);
    try {
        OpenGuarded(number);
    } catch (...) {
        guard_.Release();
        throw;
    }
}

void CommPort::OpenGuarded(unsigned number) {
    // The device path reaches COM10 and above, which the plain name does not.
    const std::wstring path = L"\\\\.\\COM" + std::to_wstring(number);
    // No sharing: Windows opens a COM port for one program at a time.
    // Closed on every way out until the port takes it.
    UniqueHandle handle(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                    nullptr));
    if (!handle.Valid()) FailWithLastError(kOpenFailed);
    // A device path can still lead to something that is no serial port (a virtual device).
    if (GetFileType(handle.Get()) != FILE_TYPE_CHAR) Fail(kOpenFailed, ERROR_INVALID_NAME);

    if (BitsPerSecond(settings_) <= 0) Fail(kSetCommStateFailed, ERROR_INVALID_PARAMETER);
    if (!SetupComm(handle.Get(), settings_.InputSize, settings_.OutputSize)) FailWithLastError(kSetCommStateFailed);
    DCB current{};
    current.DCBlength = sizeof(DCB);
    if (!GetCommState(handle.Get(), &current)) FailWithLastError(kSetCommStateFailed);
    DCB wanted = CommStateFor(settings_, current);
    if (!SetCommState(handle.Get(), &wanted)) FailWithLastError(kSetCommStateFailed);
    // Some drivers (Wine's among them, for 250000 and 12345) take a rate they cannot set and
    // keep another: the line's own state says which.
    DCB actual{};
    actual.DCBlength = sizeof(DCB);
    if (!GetCommState(handle.Get(), &actual)) FailWithLastError(kSetCommStateFailed);
    if (actual.BaudRate != wanted.BaudRate)
        throw EComPort::WithError(std::string(kSetCommStateFailed) + ": the port does not take " +
                                      std::to_string(wanted.BaudRate) + " baud, it runs at " +
                                      std::to_string(actual.BaudRate),
                                  ERROR_INVALID_PARAMETER);
    state_ = wanted;
    COMMTIMEOUTS timeouts = CommTimeoutsFor(settings_.Timeouts);
    if (!SetCommTimeouts(handle.Get(), &timeouts)) FailWithLastError(kSetCommStateFailed);
    // A wait's read then ends within a millisecond of its time-out on Windows too.
    HoldFineTimerPeriod();
    // What the device sent before the port was ours is no answer to anything.
    if (!PurgeComm(handle.Get(), PURGE_TXCLEAR | PURGE_RXCLEAR)) FailWithLastError(kPurgeFailed);
    handle_ = handle.Release();
    steppedWrites_ = false;
    timeouts_ = timeouts;
    waitingReadMs_ = 0;
    holding_ = false;
}

void CommPort::PortClose() {
    if (handle_ == INVALID_HANDLE_VALUE) return;
    const BOOL purged = PurgeComm(handle_, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    const DWORD error = purged ? ERROR_SUCCESS : GetLastError();
    // The port closes either way: a port that failed to purge is of no further use.
    Release();
    if (!purged) Fail(kPurgeFailed, error);
}

void CommPort::Release() noexcept {
    CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    holding_ = false;
    waitFoundNothing_ = false;
    // After the close: the next process to take the port finds it free.
    guard_.Release();
}

HANDLE CommPort::OpenHandle(const char* failureText) const {
    if (handle_ == INVALID_HANDLE_VALUE) Fail(failureText, ERROR_INVALID_HANDLE);
    return handle_;
}

std::size_t CommPort::PortWrite(const std::uint8_t* bytes, std::size_t count) {
    HANDLE handle = OpenHandle(kWriteFailed);
    if (giveUp_) return WriteInSteps(bytes, count);
    // The write time-out (COMMTIMEOUTS) ends a write the line cannot take; ReadReply then
    // hears whatever the device made of the part that went out.
    DWORD written = 0;
    if (!WriteFile(handle, bytes, Clamped(count), &written, nullptr)) FailWithLastError(kWriteFailed);
    return written;
}

std::size_t CommPort::WriteInSteps(const std::uint8_t* bytes, std::size_t count) {
    HANDLE handle = OpenHandle(kWriteFailed);
    if (!steppedWrites_) {
        COMMTIMEOUTS stepped = CommTimeoutsFor(settings_.Timeouts);
        stepped.WriteTotalTimeoutMultiplier = 0;
        stepped.WriteTotalTimeoutConstant = WriteGiveUpStepMs;
        if (!SetCommTimeouts(handle, &stepped)) FailWithLastError(kWriteFailed);
        timeouts_ = stepped;
        waitingReadMs_ = 0;
        steppedWrites_ = true;
    }
    const TimeoutSettings& limits = settings_.Timeouts;
    std::int64_t budget = std::int64_t{limits.WriteTotalMultiplier} * static_cast<std::int64_t>(count) +
                          limits.WriteTotalConstant;
    if (budget < 0) budget = 0;
    const std::uint64_t deadline = PreciseMilliseconds() + static_cast<std::uint64_t>(budget);
    std::size_t written = 0;
    while (written < count) {
        DWORD step = 0;
        if (!WriteFile(handle, bytes + written, Clamped(count - written), &step, nullptr))
            FailWithLastError(kWriteFailed);
        written += step;
        if (written == count || PreciseMilliseconds() >= deadline) break;
        // A step that ended short was held back by the line. What is asked may run the
        // window's handlers, so the handle is taken afresh after it.
        if (giveUp_()) break;
        handle = OpenHandle(kWriteFailed);
    }
    return written;
}

std::size_t CommPort::PortRead(std::uint8_t* buffer, std::size_t count) {
    HANDLE handle = OpenHandle(kReadFailed);
    if (count == 0) return 0;
    std::size_t taken = 0;
    if (holding_) {
        buffer[taken++] = held_;
        holding_ = false;
    }
    // A read of no more than is queued returns at once whatever the time-outs, and under Wine
    // without a round trip to the wineserver.
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(handle, &errors, &status)) FailWithLastError(kReadFailed);
    std::size_t ask = std::min<std::size_t>(count - taken, status.cbInQue);
    const bool seenSilent = std::exchange(waitFoundNothing_, false);
    if (ask == 0) {
        // Nothing queued: a read that finds nothing also tells a line that has gone from a
        // silent one, and must not wait; the wait's own read, just now, was such a read.
        if (taken > 0 || seenSilent) return taken;
        EndWaitingReads(handle);
        ask = count;
    }
    DWORD got = 0;
    if (!ReadFile(handle, buffer + taken, Clamped(ask), &got, nullptr)) FailWithLastError(kReadFailed);
    return taken + got;
}

void CommPort::EndWaitingReads(HANDLE handle) {
    if (waitingReadMs_ == 0) return;
    if (!SetCommTimeouts(handle, &timeouts_)) FailWithLastError(kReadFailed);
    waitingReadMs_ = 0;
}

std::size_t CommPort::PortPendingBytes() {
    HANDLE handle = OpenHandle(kCountFailed);
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(handle, &errors, &status)) FailWithLastError(kCountFailed);
    return status.cbInQue + (holding_ ? 1 : 0);
}

void CommPort::PortPurgeInput() {
    HANDLE handle = OpenHandle(kPurgeFailed);
    holding_ = false;
    if (!PurgeComm(handle, PURGE_RXABORT | PURGE_RXCLEAR)) FailWithLastError(kPurgeFailed);
}

void CommPort::PortSendImmediate(std::uint8_t value) {
    HANDLE handle = OpenHandle(kTransmitFailed);
    if (!TransmitCommChar(handle, static_cast<char>(value))) FailWithLastError(kTransmitFailed);
}

void CommPort::WaitReadable(std::uint32_t milliseconds) { WaitReadableMicroseconds(std::uint64_t{milliseconds} * 1000); }

// Under Wine, WaitCommEvent(EV_RXCHAR) wakes at once while unread bytes wait and costs most of
// a core, and looking at the queue between 1 ms sleeps sees a byte up to 1.1 ms after it came
// and ends the wait up to that much late: about a millisecond and a half a block at 115200
// baud. A read of one byte with a total time-out (ReadIntervalTimeout 0) instead returns as
// the byte arrives, and Wine waits for it on the line itself, without the wineserver. Its
// time-out ends about a fifth of a millisecond late there; the last stretch of the wait goes
// in short sleeps with a look at the queue after each.
void CommPort::WaitReadableMicroseconds(std::uint64_t microseconds) {
    constexpr std::uint64_t kReadLateUs = 300;  // what a read's time-out lasts beyond it, and more
    constexpr std::uint64_t kStepUs = 250;
    if (handle_ == INVALID_HANDLE_VALUE || holding_) return;
    waitFoundNothing_ = false;
    const std::uint64_t deadline = PreciseMicroseconds() + microseconds;
    for (;;) {
        DWORD errors = 0;
        COMSTAT status{};
        // A failed look ends the wait; the next port operation reports the failure.
        if (!ClearCommError(handle_, &errors, &status) || status.cbInQue > 0) return;
        const std::uint64_t now = PreciseMicroseconds();
        if (now >= deadline) return;
        const std::uint64_t left = deadline - now;
        if (left >= 1000 + kReadLateUs) {
            const std::uint64_t ms = std::min<std::uint64_t>((left - kReadLateUs) / 1000, MAXDWORD - 1);
            if (!ReadOneWaiting(static_cast<DWORD>(ms)) || holding_) return;
        } else {
            FineSleepMicroseconds(std::min(left, kStepUs));
        }
    }
}

// The wait's time-outs stay in force after it, since a read of what is queued does not mind
// them: a block's waits then cost one SetCommTimeouts each, not two (under Wine each is a round
// trip to the wineserver, as a read that does not find all it asks for is).
bool CommPort::ReadOneWaiting(DWORD milliseconds) {
    if (waitingReadMs_ != milliseconds) {
        COMMTIMEOUTS wait = timeouts_;
        wait.ReadIntervalTimeout = 0;
        wait.ReadTotalTimeoutMultiplier = 0;
        wait.ReadTotalTimeoutConstant = milliseconds;  // never 0 here, which would wait for ever
        if (!SetCommTimeouts(handle_, &wait)) return false;
        waitingReadMs_ = milliseconds;
    }
    DWORD got = 0;
    const bool read = ReadFile(handle_, &held_, 1, &got, nullptr) != 0;
    holding_ = read && got == 1;
    waitFoundNothing_ = read && got == 0;
    return read;
}

void CommPort::PortSetModemLine(ModemLine line, bool on) {
    HANDLE handle = OpenHandle(kEscapeFailed);
    if (DWORD error = SetCommModemLine(lineCalls_, handle, state_, line, on); error != ERROR_SUCCESS)
        Fail(kEscapeFailed, error);
}

unsigned int CommPort::PortModemStatus() {
    HANDLE handle = OpenHandle(kModemStatusFailed);
    DWORD status = 0;
    if (!GetCommModemStatus(handle, &status)) {
        const DWORD error = GetLastError();
        if (error == ERROR_NOT_SUPPORTED)
            throw EComPort::WithError(std::string(kModemStatusFailed) + ": the port reports no modem lines",
                                      static_cast<int>(error));
        Fail(kModemStatusFailed, error);
    }
    // MS_CTS_ON, MS_DSR_ON, MS_RING_ON and MS_RLSD_ON are the bits of port/modem_status.h.
    return status & (MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON);
}
