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
    // Called every LookEveryMs inside a reply collection that runs long (a line that keeps
    // trickling bytes never leaves the quiet gap that ends it): a front end looks at its stop
    // and its limits here, so that they take effect while the collection runs. The collection
    // ends at once when StopFlag is set afterwards.
    virtual void LookInsideCollection() {}
};
