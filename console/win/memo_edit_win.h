#pragma once
// Memo1 over a multi-line Edit control: the text box MemoLines keeps the log's lines in, and
// the control's own changes: a double click is told to its parent as a WM_COMMAND with the
// code MemoDoubleClick, and Tab leaves it for the next control instead of being typed.
#include <windows.h>

#include <string>

#include "console/win/memo_lines.h"

inline constexpr WORD MemoDoubleClick = 0x4D01;

// Creates the control: word wrap, a vertical scroll bar, no length limit, editable.
HWND CreateMemo(HWND parent, int id, HINSTANCE instance);

class EditMemoText final : public MemoText {
public:
    void Attach(HWND edit) { edit_ = edit; }

    std::string Text() const override;
    void SetText(const std::string& text) override;
    void AppendText(const std::string& text) override;
    std::string Shown(const std::string& bytes) const override;
    bool Modified() const override;
    void ClearModified() override;

private:
    HWND edit_ = nullptr;
};
