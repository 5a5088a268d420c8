/*
 * Creates the log's multi-line Edit control and subclasses it, so that a double click reaches the
 * parent as a WM_COMMAND carrying MemoDoubleClick and Tab or Escape are not kept by the edit.
 * EditMemoText reads and writes the control's text through Widen and Narrow, and exposes the
 * control's modified flag, which MemoLines uses to detect the operator's edits. Attach must come
 * before any other member is used, since edit_ starts out null.
 */
#include "console/win/memo_edit_win.h"

#include <commctrl.h>

#include "system/wide_text.h"

namespace {

LRESULT CALLBACK MemoProcedure(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    switch (message) {
        case WM_LBUTTONDBLCLK: {
            // The edit handles the double click itself first, and its result is the one returned
            // after the parent has been told.
            const LRESULT result = ::DefSubclassProc(edit, message, wParam, lParam);
            // The id given at creation, which the parent subtracts FirstControlId from to find
            // Memo1.
            const int id = ::GetDlgCtrlID(edit);
            ::SendMessageW(::GetParent(edit), WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), MemoDoubleClick),
                           reinterpret_cast<LPARAM>(edit));
            return result;
        }
        case WM_GETDLGCODE: {
            // A multi-line edit asks for every key; Tab and Escape go to the window instead,
            // so that Tab moves on as in every other control.
            LRESULT code = ::DefSubclassProc(edit, message, wParam, lParam);
            // lParam points at the pending key's message only when the dialog manager asks about a
            // key, so null is checked; for every other key only DLGC_WANTTAB is dropped.
            const auto* key = reinterpret_cast<const MSG*>(lParam);
            if (key != nullptr && (key->message == WM_KEYDOWN || key->message == WM_CHAR) &&
                (key->wParam == VK_TAB || key->wParam == VK_ESCAPE))
                code &= ~static_cast<LRESULT>(DLGC_WANTALLKEYS | DLGC_WANTTAB | DLGC_WANTMESSAGE);
            else
                code &= ~static_cast<LRESULT>(DLGC_WANTTAB);
            return code;
        }
        // Removed with the same procedure and id 1 given to SetWindowSubclass, while the window
        // still exists.
        case WM_NCDESTROY:
            ::RemoveWindowSubclass(edit, MemoProcedure, 1);
            break;
        default:
            break;
    }
    return ::DefSubclassProc(edit, message, wParam, lParam);
}

}  // namespace

HWND CreateMemo(HWND parent, int id, HINSTANCE instance) {
    const HWND edit = ::CreateWindowExW(
        WS_EX_CLIENTEDGE, L"Edit", L"",
        WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN, 0, 0, 0, 0,
        parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    // On failure no subclass is attached, and the caller reads GetLastError for the message.
    if (edit == nullptr) return nullptr;
    ::SendMessageW(edit, EM_SETLIMITTEXT, 0, 0);  // long logs are not cut
    ::SetWindowSubclass(edit, MemoProcedure, 1, 0);
    return edit;
}

std::string EditMemoText::Text() const {
    const int length = ::GetWindowTextLengthW(edit_);
    if (length <= 0) return {};
    // One extra character for the terminating null; the string is then cut to the count actually
    // copied, so no nulls trail it.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = ::GetWindowTextW(edit_, text.data(), length + 1);
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return Narrow(text);
}

void EditMemoText::SetText(const std::string& text) { ::SetWindowTextW(edit_, Widen(text).c_str()); }

void EditMemoText::AppendText(const std::string& text) {
    // An empty selection at the end, replaced, appends without resetting the whole text;
    // EM_SCROLLCARET then keeps the end in view.
    const auto end = static_cast<WPARAM>(::GetWindowTextLengthW(edit_));
    ::SendMessageW(edit_, EM_SETSEL, end, static_cast<LPARAM>(end));
    const std::wstring wide = Widen(text);
    ::SendMessageW(edit_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(wide.c_str()));
    ::SendMessageW(edit_, EM_SCROLLCARET, 0, 0);
}

// The bytes as the control would give them back after a trip through wide text, which is what Sync
// compares edited lines against.
std::string EditMemoText::Shown(const std::string& bytes) const { return Narrow(Widen(bytes)); }

bool EditMemoText::Modified() const { return ::SendMessageW(edit_, EM_GETMODIFY, 0, 0) != 0; }

void EditMemoText::ClearModified() { ::SendMessageW(edit_, EM_SETMODIFY, FALSE, 0); }
