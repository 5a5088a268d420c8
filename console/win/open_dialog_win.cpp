#include "console/win/open_dialog_win.h"

#include <commdlg.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "system/wide_text.h"
#include "system/windows_error_text.h"

namespace {

// Pairs of what an entry shows and the files it lists, each ended by a zero, then one more.
constexpr wchar_t Filters[] =
    L"*.bin\0*.bin\0*.a90, *.hex\0*.a90;*.hex\0"
    L"*.elf, *.srec, *.s19, *.s28, *.s37, *.mot\0*.elf;*.srec;*.s19;*.s28;*.s37;*.mot\0";

// Long paths included: the dialog truncates nothing shorter than this.
constexpr DWORD PathCapacity = 32768;

}  // namespace

std::wstring DocumentsFolder() {
    PWSTR path = nullptr;
    std::wstring folder;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &path)) && path != nullptr) folder = path;
    ::CoTaskMemFree(path);
    return folder;
}

OpenDialogWin::OpenDialogWin(bool fromMenu, std::wstring startFolder) : folder_(std::move(startFolder)) {
    if (fromMenu) {
        // The Start menu entry starts the program in its install folder, where the converter
        // lies; the operator's images are in Documents.
        std::wstring documents = DocumentsFolder();
        if (!documents.empty()) folder_ = std::move(documents);
    }
}

std::optional<std::string> OpenDialogWin::ChooseImageFile() {
    std::vector<wchar_t> path(PathCapacity, L'\0');  // no earlier choice is offered again
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner_;
    dialog.lpstrFilter = Filters;
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = path.data();
    dialog.nMaxFile = PathCapacity;
    dialog.lpstrInitialDir = folder_.empty() ? nullptr : folder_.c_str();
    dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
    if (!::GetOpenFileNameW(&dialog)) {
        const DWORD error = ::CommDlgExtendedError();
        if (error != 0) throw std::runtime_error("The file dialog failed (error " + std::to_string(error) + ")");
        return std::nullopt;  // cancelled
    }
    std::wstring chosen(path.data());
    if (dialog.nFileOffset > 0 && dialog.nFileOffset <= chosen.size()) folder_ = chosen.substr(0, dialog.nFileOffset);
    std::string text = Narrow(chosen);
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}
