#include "console/console_system.h"

#include <windows.h>

#include "system/wide_text.h"

std::string CurrentDirectory() {
    // The length asked first includes the terminating zero; a second call fills it. A folder
    // changed in between (no other thread does) would only make the text shorter.
    const DWORD needed = ::GetCurrentDirectoryW(0, nullptr);
    if (needed == 0) return {};
    std::wstring folder(needed, L'\0');
    const DWORD length = ::GetCurrentDirectoryW(needed, folder.data());
    folder.resize(length < needed ? length : 0);
    return Narrow(folder);
}
