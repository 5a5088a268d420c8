#pragma once
// Where a failure that reached the event loop is shown, and the one boundary that catches it.
#include <functional>
#include <string>

#include "programming/error_box_text.h"

class ErrorPresenter {
public:
    virtual ~ErrorPresenter() = default;
    // `text` is the exception's text; the presenter completes it with ErrorBoxText.
    virtual void ShowError(const std::string& text) = 0;
    // The error with lines of advice beneath it (what the operator can do about it). A
    // presenter with no room for advice shows the error alone.
    virtual void ShowAdvisedError(const std::string& text, const std::string& advice) {
        (void)advice;
        ShowError(text);
    }
};

// A modal error box: error icon, OK, the program file's name as caption.
class MessageBoxPresenter final : public ErrorPresenter {
public:
    void ShowError(const std::string& text) override;
    // The advice goes into the box's informative text, below the error.
    void ShowAdvisedError(const std::string& text, const std::string& advice) override;
};

// Runs a handler and shows whatever it raises, so that no exception ever unwinds through
// the window system's frames. Every handler connected to a widget goes through here.
void RunGuarded(ErrorPresenter& errors, const std::function<void()>& handler) noexcept;
