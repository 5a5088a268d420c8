#pragma once
// A serial line on a Windows COM port, through the Win32 communications calls. Windows only.
#include <windows.h>

#include "port/comm_lines.h"
#include "port/line_port.h"
#include "port/port_guard.h"
#include "port/port_settings.h"
#include "port/write_give_up.h"

class CommPort final : public LinePort {
public:
    // The modem lines are set through `lineCalls` (a test records them there).
    explicit CommPort(PortSettings settings, CommLineCalls& lineCalls = SystemCommLineCalls());
    ~CommPort() override;  // closes if open, never throws
    CommPort(const CommPort&) = delete;
    CommPort& operator=(const CommPort&) = delete;

    const PortSettings& Settings() const override { return settings_; }
    void SetSettings(const PortSettings& settings) override { settings_ = settings; }
    // Asked while a write is held back (port/write_give_up.h). With it set, a write goes out
    // in steps of at most WriteGiveUpStepMs each (the port's write time-outs are set to that
    // step), looking between steps, until the settings' whole write time-out has passed.
    void SetWriteGiveUp(const WriteGiveUp& giveUp) override { giveUp_ = giveUp; }

    // Opens "\\.\COMn" exclusively. A name that is no COM port ("CON", "LPT1", a path) is
    // refused unopened with "Unable to open com port (win error code: 123)"; a port another
    // process of this tool has open, unopened with code 5, as Windows refuses a second open.
    // A rate the driver does not take (it reads back another) is refused with a
    // "SetCommState function failed" text naming both.
    void PortOpen() override;
    void PortClose() override;
    bool Connected() const override { return handle_ != INVALID_HANDLE_VALUE; }
    std::string Port() const override { return settings_.Port; }
    std::size_t PortWrite(const std::uint8_t* bytes, std::size_t count) override;
    std::size_t PortRead(std::uint8_t* buffer, std::size_t count) override;
    std::size_t PortPendingBytes() override;
    void PortPurgeInput() override;
    void PortSendImmediate(std::uint8_t value) override;
    void PortSetModemLine(ModemLine line, bool on) override;
    // GetCommModemStatus; Wine refuses it on the ports it maps to a pseudo-terminal (error 50).
    unsigned int PortModemStatus() override;

    // Returns once received bytes wait in the queue or the time has passed; at once when the
    // port is closed or cannot be asked. The wait is a read of one byte with a time-out, so
    // it wakes as the byte arrives and costs nothing meanwhile; the byte it took counts as
    // received (PortPendingBytes) and is the next one read.
    void WaitReadable(std::uint32_t milliseconds) override;
    void WaitReadableMicroseconds(std::uint64_t microseconds) override;

private:
    HANDLE OpenHandle(const char* failureText) const;
    void OpenGuarded(unsigned number);
    std::size_t WriteInSteps(const std::uint8_t* bytes, std::size_t count);
    void Release() noexcept;
    // Reads one byte, waiting for it up to `milliseconds`; false when the port failed.
    bool ReadOneWaiting(DWORD milliseconds);
    // Puts the read time-outs of the settings back in force after a wait's.
    void EndWaitingReads(HANDLE handle);

    PortSettings settings_;
    PortGuard guard_;
    CommLineCalls& lineCalls_;
    DCB state_{};  // as SetCommState put it in effect at the open, the lines as last set
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    WriteGiveUp giveUp_;
    bool steppedWrites_ = false;  // the open handle's write time-outs are one step long
    COMMTIMEOUTS timeouts_{};     // the open handle's, but for a wait's read time-out
    DWORD waitingReadMs_ = 0;     // the wait's read time-out in force on the handle; 0: none
    // A byte a wait has read and no read has taken yet.
    std::uint8_t held_ = 0;
    bool holding_ = false;
    // The last wait's read found the line up and silent, and no read has been made since.
    bool waitFoundNothing_ = false;
};
