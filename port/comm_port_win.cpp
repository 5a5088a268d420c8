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
    // What the device sent before the port was ours is no answer to anything.
    if (!PurgeComm(handle.Get(), PURGE_TXCLEAR | PURGE_RXCLEAR)) FailWithLastError(kPurgeFailed);
    handle_ = handle.Release();
    steppedWrites_ = false;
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
    const std::uint64_t began = PreciseMicroseconds();
    if (!WriteFile(handle, bytes, Clamped(count), &written, nullptr)) FailWithLastError(kWriteFailed);
    NoteSent(began, written);
    return written;
}

void CommPort::NoteSent(std::uint64_t beganUs, std::size_t count) {
    const std::int32_t rate = BitsPerSecond(settings_);
    if (rate <= 0) return;
    // The fewest bits a character takes: start, data, parity and one stop bit.
    const std::uint64_t bits = 1 + (5 + static_cast<std::uint64_t>(settings_.DataBits)) +
                               (settings_.Parity.Bits == prNone ? 0 : 1) + 1;
    const std::uint64_t from = std::max(beganUs, lineFreeAtUs_);
    lineFreeAtUs_ = from + count * bits * 1000000u / static_cast<std::uint64_t>(rate);
}

std::size_t CommPort::WriteInSteps(const std::uint8_t* bytes, std::size_t count) {
    HANDLE handle = OpenHandle(kWriteFailed);
    if (!steppedWrites_) {
        COMMTIMEOUTS stepped = CommTimeoutsFor(settings_.Timeouts);
        stepped.WriteTotalTimeoutMultiplier = 0;
        stepped.WriteTotalTimeoutConstant = WriteGiveUpStepMs;
        if (!SetCommTimeouts(handle, &stepped)) FailWithLastError(kWriteFailed);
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
        const std::uint64_t began = PreciseMicroseconds();
        if (!WriteFile(handle, bytes + written, Clamped(count - written), &step, nullptr))
            FailWithLastError(kWriteFailed);
        NoteSent(began, step);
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
    DWORD got = 0;
    if (!ReadFile(handle, buffer, Clamped(count), &got, nullptr)) FailWithLastError(kReadFailed);
    return got;
}

std::size_t CommPort::PortPendingBytes() {
    HANDLE handle = OpenHandle(kCountFailed);
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(handle, &errors, &status)) FailWithLastError(kCountFailed);
    return status.cbInQue;
}

void CommPort::PortPurgeInput() {
    HANDLE handle = OpenHandle(kPurgeFailed);
    if (!PurgeComm(handle, PURGE_RXABORT | PURGE_RXCLEAR)) FailWithLastError(kPurgeFailed);
}

void CommPort::PortSendImmediate(std::uint8_t value) {
    HANDLE handle = OpenHandle(kTransmitFailed);
    const std::uint64_t began = PreciseMicroseconds();
    if (!TransmitCommChar(handle, static_cast<char>(value))) FailWithLastError(kTransmitFailed);
    NoteSent(began, 1);
}

void CommPort::WaitReadable(std::uint32_t milliseconds) {
    // Under Wine, WaitCommEvent(EV_RXCHAR) wakes at once while unread bytes wait and costs
    // most of a core; looking at the queue with 1 ms sleeps between looks costs a few percent
    // and overshoots the wait by about a millisecond. Each look costs a round trip to the
    // wineserver there, so none is made while the line is still sending what was written (a
    // driver that returns from WriteFile before the bytes are out, as Wine's does): the
    // device answers a packet once it has it all.
    const std::uint64_t deadline = PreciseMilliseconds() + milliseconds;
    bool sending = true;
    for (;;) {
        if (handle_ == INVALID_HANDLE_VALUE) return;
        DWORD errors = 0;
        COMSTAT status{};
        // A failed look ends the wait; the next port operation reports the failure.
        if (!ClearCommError(handle_, &errors, &status) || status.cbInQue > 0) return;
        const std::uint64_t now = PreciseMilliseconds();
        if (now >= deadline) return;
        const std::uint64_t lineFree = lineFreeAtUs_ / 1000;
        if (sending && lineFree > now + 1) {
            FineSleep(static_cast<std::uint32_t>(std::min(lineFree, deadline) - now));
        } else {
            FineSleep(1);
        }
        sending = false;
    }
}

void CommPort::PortSetModemLine(ModemLine line, bool on) {
    HANDLE handle = OpenHandle(kEscapeFailed);
    if (DWORD error = SetCommModemLine(lineCalls_, handle, state_, line, on); error != ERROR_SUCCESS)
        Fail(kEscapeFailed, error);
}
