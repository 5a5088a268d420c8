#pragma once
#include <stdexcept>
#include <string>

// Every failure of the serial line. Texts name the failed operation; OS failures
// carry " (win error code: N)" with errno, the form operators already know.
class EComPort : public std::runtime_error {
public:
    explicit EComPort(const std::string& text) : std::runtime_error(text) {}
    // text followed by " (win error code: <error>)"
    static EComPort WithError(const std::string& text, int error);
    // The errno the text carries, 0 for a text without one.
    int Error() const noexcept { return error_; }

private:
    EComPort(const std::string& text, int error) : std::runtime_error(text), error_(error) {}
    int error_ = 0;
};

// The text of every failure of PortOpen to reach the device (open, lock, exclusivity).
inline constexpr const char* kPortOpenFailedText = "Unable to open com port";
// The texts of the line's other failures, the same for every kind of line: setting the line
// up, and then each operation of a SerialPort.
inline constexpr const char* kSetCommStateFailed = "SetCommState function failed";
inline constexpr const char* kWriteFailed = "WriteFile function failed";
inline constexpr const char* kReadFailed = "ReadFile function failed";
inline constexpr const char* kCountFailed = "ClearCommError function failed";
inline constexpr const char* kPurgeFailed = "PurgeComm function failed";
inline constexpr const char* kTransmitFailed = "TransmitCommChar function failed";
inline constexpr const char* kEscapeFailed = "EscapeCommFunction function failed";  // setting a modem line
inline constexpr const char* kModemStatusFailed = "GetCommModemStatus function failed";  // reading them
