#pragma once
#include <cstdint>
#include <string>

// What a programming run shows and where it lets the window breathe.
class RunView {
public:
    virtual ~RunView() = default;
    // The gauge, 0 to AppAreaSize.
    virtual void SetProgress(std::uint32_t value) = 0;
    // The status bar's single panel ("Адрес: 0x3DF00").
    virtual void SetAddressText(const std::string& text) = 0;
    // Lets the window handle every pending event, then returns. Handlers run nested here.
    virtual void ProcessPendingEvents() = 0;
};
