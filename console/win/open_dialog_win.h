#pragma once
// OpenDialog1 on Windows: GetOpenFileNameW with the filters "*.bin" (first, selected),
// "*.a90, *.hex" and "*.elf, *.srec, *.s19, *.s28, *.s37, *.mot"; a typed name of a file
// that does not exist is returned all the same. The
// first dialog opens in the user's Documents when the Start menu started the program, else in
// the current folder; each later one where the last choice was made.
#include <windows.h>

#include <optional>
#include <string>

#include "image/image_file_dialog.h"

class OpenDialogWin final : public ImageFileDialog {
public:
    OpenDialogWin(bool fromMenu, std::wstring startFolder);
    void SetOwner(HWND owner) { owner_ = owner; }
    // The full path in UTF-8 with "/" between its parts, as the image code takes paths.
    std::optional<std::string> ChooseImageFile() override;

private:
    HWND owner_ = nullptr;
    std::wstring folder_;  // where the next dialog opens
};

// The user's Documents folder; empty when the system names none.
std::wstring DocumentsFolder();
