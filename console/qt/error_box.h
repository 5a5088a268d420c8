#pragma once
// Where the core's error box is shown. The text arrives complete (its full stop added by the
// core); the presenter only shows it.
#include <string>

class ErrorPresenter {
public:
    virtual ~ErrorPresenter() = default;
    // `advice`, when not empty, are lines of what the operator can do, shown beneath `text`.
    virtual void ShowErrorBox(const std::string& text, const std::string& advice) = 0;
};

// A modal error box: error icon, OK, the program file's name as caption; the advice goes into
// the box's informative text, below the error.
class MessageBoxPresenter final : public ErrorPresenter {
public:
    void ShowErrorBox(const std::string& text, const std::string& advice) override;
};
