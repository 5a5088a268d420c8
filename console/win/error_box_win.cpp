/*
 * Shows errors in a standard Windows message box captioned with the running executable's file
 * name.
 */
#include "console/win/error_box_win.h"

#include "system/wide_text.h"

std::wstring ProgramFileName() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return L"m256prog.exe";
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        // A length equal to the buffer size means the path was cut off, so the buffer doubles
        // (260, 520, …) until the whole path fits.
        path.resize(path.size() * 2);
    }
    const std::size_t slash = path.find_last_of(L"\\/");
    // Only the part after the last slash or backslash is kept.
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

void ShowErrorBox(HWND owner, const std::string& text, const std::string& advice) {
    std::string shown = text;
    if (!advice.empty()) shown += "\n\n" + advice;
    // A hidden owner (the window closed during a run) would hide the box with it.
    if (owner != nullptr && !::IsWindowVisible(owner)) owner = nullptr;
    ::MessageBoxW(owner, Widen(shown).c_str(), ProgramFileName().c_str(), MB_ICONERROR | MB_OK);
}
