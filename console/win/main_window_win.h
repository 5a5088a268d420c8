#pragma once
// Form1 on Windows: the main window and its controls as real child windows, the face the
// console's core drives. It shows what the core sets and hands every operator event to it.
#include <windows.h>

#include <array>

#include "console/console_core.h"
#include "console/console_face.h"
#include "console/win/gdi_handles.h"
#include "console/win/layout.h"
#include "console/win/memo_edit_win.h"
#include "console/win/memo_lines.h"
#include "console/win/open_dialog_win.h"

inline constexpr const wchar_t* FormClassName = L"TForm1";

// Counts a handler of the core as running for as long as the scope lasts.
class HandlerMark {
public:
    explicit HandlerMark(int& running) : running_(running) { ++running_; }
    ~HandlerMark() { --running_; }
    HandlerMark(const HandlerMark&) = delete;
    HandlerMark& operator=(const HandlerMark&) = delete;

private:
    int& running_;
};

class MainWindowWin final : public ConsoleFace {
public:
    // Creates the window and its controls, hidden. `fromMenu`: the Start menu started the
    // program, so the first file dialog opens in Documents.
    MainWindowWin(HINSTANCE instance, bool fromMenu);
    ~MainWindowWin() override;
    MainWindowWin(const MainWindowWin&) = delete;
    MainWindowWin& operator=(const MainWindowWin&) = delete;

    // Runs the core's creation, shows the window centred and runs the message loop until the
    // window is gone. Returns the process's exit code.
    int Run(TForm1& core, int show);

    void SetButtonCaption(ConsoleButton button, const std::string& caption) override;
    void SetButtonEnabled(ConsoleButton button, bool enabled) override;
    Log& Memo() override { return memo_; }
    void ClearMemo() override { memo_.Clear(); }
    void SetGaugePercent(int percent) override;
    void SetStatusText(const std::string& text) override;
    void ShowErrorBox(const std::string& text, const std::string& advice) override;
    std::optional<SetupChoice> ShowSetupDialog(const SetupLists& lists) override;
    std::optional<std::string> ChooseImageFile() override { return openDialog_.ChooseImageFile(); }
    void ProcessPendingEvents() override;

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void OnCommand(WORD id, WORD code);
    void OnClose();
    void AfterEvent();
    void CreateControls();
    void Layout(unsigned dpi);
    HWND ButtonWindow(ConsoleButton button) const;
    HWND& ControlWindow(Control control) { return controls_[static_cast<std::size_t>(control)]; }

    HINSTANCE instance_;
    HWND window_ = nullptr;
    std::array<HWND, ControlCount> controls_{};
    HWND lastFocus_ = nullptr;
    UniqueGdiObject<HFONT> font_;
    EditMemoText memoText_;
    MemoLines memo_{memoText_};
    OpenDialogWin openDialog_;
    TForm1* core_ = nullptr;
    bool closing_ = false;  // closed during a handler: ends once it has returned
    int handlersRunning_ = 0;  // the core's handlers under way, nested ones counted
};
