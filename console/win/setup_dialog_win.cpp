/*
 * Runs the modal setup dialog over the caller's lists and gives back the index chosen in each.
 * RunSetupDialog hands a SetupState on its stack to DialogBoxParamW; WM_INITDIALOG keeps its
 * address in DWLP_USER and fills the combo boxes, and each later WM_COMMAND reads it back from
 * there. OK copies the selections into the state before ending the dialog, so the caller gets them
 * only after IDOK.
 */
#include "console/win/setup_dialog_win.h"

#include <exception>
#include <stdexcept>

#include "console/win/setup_dialog_ids.h"
#include "system/wide_text.h"
#include "system/windows_error_text.h"

namespace {

// Lives on RunSetupDialog's stack for the whole modal loop; `lists` is a reference, so the
// caller's lists must outlive the dialog.
struct SetupState {
    const SetupLists& lists;
    SetupChoice choice{};
};

// The lists' ids follow each other from IDC_SETUP_FIRST_LIST: index 2 gives 1003.
HWND ListOf(HWND dialog, std::size_t index) {
    return ::GetDlgItem(dialog, IDC_SETUP_FIRST_LIST + static_cast<int>(index));
}

// The chosen port's description, where the system gives one.
void ShowPortTip(HWND dialog, const SetupState& state) {
    const SetupList& ports = state.lists[0];
    const auto chosen = ::SendMessageW(ListOf(dialog, 0), CB_GETCURSEL, 0, 0);
    std::string tip;
    // No selection (CB_ERR, -1) or fewer tips than items leaves the tip empty.
    if (chosen >= 0 && static_cast<std::size_t>(chosen) < ports.tips.size()) tip = ports.tips[static_cast<std::size_t>(chosen)];
    ::SetDlgItemTextW(dialog, IDC_SETUP_PORT_TIP, Widen(tip).c_str());
}

void Fill(HWND dialog, const SetupState& state) {
    for (std::size_t i = 0; i < SetupListCount; ++i) {
        const HWND list = ListOf(dialog, i);
        for (const std::string& item : state.lists[i].items)
            ::SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(item).c_str()));
        ::SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(state.lists[i].selected), 0);
    }
    ShowPortTip(dialog, state);
}

SetupChoice Chosen(HWND dialog) {
    SetupChoice choice{};
    for (std::size_t i = 0; i < SetupListCount; ++i)
        choice[i] = static_cast<int>(::SendMessageW(ListOf(dialog, i), CB_GETCURSEL, 0, 0));  // CB_ERR is -1
    return choice;
}

INT_PTR CALLBACK SetupProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        switch (message) {
            case WM_INITDIALOG:
                ::SetWindowLongPtrW(dialog, DWLP_USER, lParam);
                Fill(dialog, *reinterpret_cast<SetupState*>(lParam));
                return TRUE;  // the focus goes to the first list
            case WM_COMMAND: {
                auto* state = reinterpret_cast<SetupState*>(::GetWindowLongPtrW(dialog, DWLP_USER));
                // A command that arrives before WM_INITDIALOG has stored the state is left to the
                // default handling.
                if (state == nullptr) return FALSE;
                switch (LOWORD(wParam)) {
                    case IDOK:
                        state->choice = Chosen(dialog);
                        ::EndDialog(dialog, IDOK);
                        return TRUE;
                    case IDCANCEL:
                        ::EndDialog(dialog, IDCANCEL);
                        return TRUE;
                    // Only the first list has a tip; its other notifications are taken without
                    // action.
                    case IDC_SETUP_FIRST_LIST:
                        if (HIWORD(wParam) == CBN_SELCHANGE) ShowPortTip(dialog, *state);
                        return TRUE;
                    default:
                        return FALSE;
                }
            }
            default:
                return FALSE;
        }
    } catch (const std::exception&) {
        // Only the tip's text can fail (out of memory); the dialog goes on without it.
        return FALSE;
    }
}

}  // namespace

std::optional<SetupChoice> RunSetupDialog(HINSTANCE instance, HWND owner, const SetupLists& lists) {
    SetupState state{lists};
    const INT_PTR result = ::DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_SETUP), owner, SetupProcedure,
                                             reinterpret_cast<LPARAM>(&state));
    if (result == -1) throw std::runtime_error("The setup dialog cannot be shown: " + WindowsErrorText(::GetLastError()));
    // Cancel, Esc and the close box all end with IDCANCEL, which means no choice.
    if (result != IDOK) return std::nullopt;
    return state.choice;
}
