// Program entry on Windows: the window Form1 on the COM port, then the message loop until
// the window has been closed and the handler that was running has returned. The only
// argument read is --from-menu, which the Start menu entry passes.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <exception>
#include <string_view>

#include "console/console_core.h"
#include "console/win/error_box_win.h"
#include "console/win/main_window_win.h"
#include "port/line_port.h"

namespace {

bool StartedFromMenu() {
    int count = 0;
    LPWSTR* arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (arguments == nullptr) return false;
    bool fromMenu = false;
    for (int i = 1; i < count; ++i)
        if (std::wstring_view(arguments[i]) == L"--from-menu") fromMenu = true;
    ::LocalFree(arguments);
    return fromMenu;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    try {
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
        ::InitCommonControlsEx(&controls);
        MainWindowWin face(instance, StartedFromMenu());
        ConsoleSystem system;
        system.port = MakeLinePort();
        TForm1 Form1(face, std::move(system));
        return face.Run(Form1, show);
    } catch (const std::exception& e) {
        ShowErrorBox(nullptr, e.what(), {});
        return 1;
    }
}
