#pragma once
// A face for the console's core that records what it is told to show and answers the dialogs
// from a script. Events a test queues with Later reach the core at the run's next event
// point (ProcessPendingEvents), as an operator's click waits for the window to breathe.
#include <array>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/console_face.h"
#include "programming/log.h"

class FakeFace final : public ConsoleFace {
public:
    struct Shown {
        std::string caption;
        bool enabled = true;
    };
    std::array<Shown, 3> buttons;
    MemoryLog memo;
    std::vector<int> percents;  // every percentage handed to the gauge, in order
    std::string status;
    std::vector<std::string> errors;
    std::vector<std::string> advice;  // beside each error, "" where none was given
    bool visible = true;

    // The file dialog's answers, one per opening; nothing (cancel) once they run out.
    std::deque<std::optional<std::string>> files;
    int fileDialogs = 0;
    std::function<void()> onFileDialog;  // runs as the file dialog opens
    // The setup dialog: looks at the lists and answers; unset, it cancels.
    std::function<std::optional<SetupChoice>(const SetupLists&)> setup;
    int setupDialogs = 0;

    void Later(std::function<void()> event) { pending_.push_back(std::move(event)); }

    const Shown& Button(ConsoleButton button) const { return buttons[static_cast<std::size_t>(button)]; }
    int Percent() const { return percents.empty() ? -1 : percents.back(); }

    void SetButtonCaption(ConsoleButton button, const std::string& caption) override {
        buttons[static_cast<std::size_t>(button)].caption = caption;
    }
    void SetButtonEnabled(ConsoleButton button, bool enabled) override {
        buttons[static_cast<std::size_t>(button)].enabled = enabled;
    }
    Log& Memo() override { return memo; }
    void ClearMemo() override { memo.Clear(); }
    void SetGaugePercent(int percent) override { percents.push_back(percent); }
    void SetStatusText(const std::string& text) override { status = text; }
    void ShowErrorBox(const std::string& text, const std::string& lines) override {
        errors.push_back(text);
        advice.push_back(lines);
    }
    std::optional<SetupChoice> ShowSetupDialog(const SetupLists& lists) override {
        ++setupDialogs;
        return setup ? setup(lists) : std::nullopt;
    }
    std::optional<std::string> ChooseImageFile() override {
        ++fileDialogs;
        if (onFileDialog) onFileDialog();
        if (files.empty()) return std::nullopt;
        std::optional<std::string> answer = files.front();
        files.pop_front();
        return answer;
    }
    // Events queued while these run wait for the next event point.
    void ProcessPendingEvents() override {
        std::deque<std::function<void()>> now;
        now.swap(pending_);
        for (auto& event : now) event();
    }

private:
    std::deque<std::function<void()>> pending_;
};
