#pragma once
// Keeps two of this tool's processes from driving one COM port: Windows refuses a second
// exclusive open, but Wine and some virtual COM drivers do not, and two runs on one board
// would each report success while the board holds only one image. Windows only.
#include <windows.h>

#include <string>

#include "system/unique_handle.h"

class PortGuard {
public:
    // Takes COM port `number` for this process: ERROR_SUCCESS, or ERROR_ACCESS_DENIED (the
    // error of a refused open) when another process of this tool has it, or the system's error.
    DWORD Take(unsigned number);
    void Release() noexcept { mutex_.Reset(); }

    // The guard's name for the port: machine-wide, as the port is.
    static std::wstring NameFor(unsigned number);

private:
    UniqueHandle mutex_;
};
