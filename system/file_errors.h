#pragma once
#include <stdexcept>
#include <string>

// A failure of file input or output, with the error code operators know
// (2 "File not found", 5 "File access denied", ..., otherwise "I/O error N").
class EInOutError : public std::runtime_error {
public:
    EInOutError(int code, const std::string& text) : std::runtime_error(text), ErrorCode(code) {}
    int ErrorCode;
};

// Reading the converter's output failed: "Stream read error".
class EReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The converter's output could not be buffered: "Out of memory while expanding memory stream".
class EOutOfMemory : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
