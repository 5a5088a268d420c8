// m256prog-cli.exe: the programmer without a window, for scripts, build servers and several
// boards at once. See --help. Also each board's worker, started again by the front end.
#include <windows.h>

#include <string>
#include <vector>

#include "cli/programmer.h"
#include "workers/worker_mode_win.h"
#include "system/wide_text.h"

// wmain: the arguments as Windows holds them, in UTF-16, so a Cyrillic image path arrives
// whole whatever the ANSI code page.
int wmain(int argc, wchar_t** argv) {
    // The log's Russian lines and the JSON are UTF-8; the console shows them as such.
    ::SetConsoleOutputCP(CP_UTF8);
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(Narrow(argv[i]));
    if (!arguments.empty() && arguments[0] == WorkerModeFlag) return RunWorkerMode(arguments);
    return RunCommandLine(arguments);
}
