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
};
