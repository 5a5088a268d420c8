#pragma once
// A serial line on a Windows COM port, through the Win32 communications calls. Windows only.
#include <windows.h>

#include "port/line_port.h"
#include "port/port_guard.h"
#include "port/port_settings.h"

class CommPort final : public LinePort {
public:
    explicit CommPort(PortSettings settings);
    ~CommPort() override;  // closes if open, never throws
    CommPort(const CommPort&) = delete;
    CommPort& operator=(const CommPort&) = delete;

    const PortSettings& Settings() const override { return settings_; }
    void SetSettings(const PortSettings& settings) override { settings_ = settings; }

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

    // Returns once received bytes wait in the queue or `milliseconds` have passed; at once
    // when the port is closed or cannot be asked.
    void WaitReadable(std::uint32_t milliseconds) override;

private:
    HANDLE OpenHandle(const char* failureText) const;
    void OpenGuarded(unsigned number);
    void Release() noexcept;
    // Counts `count` bytes written from `beganUs` on into the time the line needs to send them.
    void NoteSent(std::uint64_t beganUs, std::size_t count);

    PortSettings settings_;
    PortGuard guard_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    // When the bytes written so far are out on the line at the earliest (PreciseMicroseconds).
    std::uint64_t lineFreeAtUs_ = 0;
};
