// m256prog-cli.exe: the programmer without a window, for scripts, build servers and several
// boards at once. See --help. Also each board's worker, started again by the front end.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "cli/programmer.h"
#include "cli/worker_mode_win.h"
#include "port/wide_text.h"

int main() {
    // The log's Russian lines and the JSON are UTF-8; the console shows them as such.
    ::SetConsoleOutputCP(CP_UTF8);
    // The arguments as Windows holds them, in UTF-16, so a Cyrillic image path arrives whole
    // whatever the ANSI code page.
    int count = 0;
    LPWSTR* words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; words != nullptr && i < count; ++i) arguments.push_back(Narrow(words[i]));
    ::LocalFree(words);
    if (!arguments.empty() && arguments[0] == WorkerModeFlag) return RunWorkerMode(arguments);
    return RunCommandLine(arguments);
}
