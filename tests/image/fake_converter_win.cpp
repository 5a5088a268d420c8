// Stands in for the converter in the Windows tests: writes the words it was started with,
// one "argv[i]=..." line each (UTF-8), and when the source's name holds "split" writes one
// line in two pieces 300 ms apart, so that they land in different passes of the runner; when
// it holds "hang" it sleeps 30 s, for a stop to end it. Ends with exit code 3.
#include <windows.h>

#include <string>

#include "system/wide_text.h"

namespace {

void Emit(const std::string& text) {
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace

// wmain: the words as the C runtime splits the command line, as the real converter gets them.
int wmain(int argc, wchar_t** argv) {
    for (int i = 0; i < argc; ++i) Emit("argv[" + std::to_string(i) + "]=" + Narrow(argv[i]) + "\r\n");
    if (argc > 1 && Narrow(argv[1]).find("split") != std::string::npos) {
        Emit("Conv");
        ::Sleep(300);
        Emit("erting done\r\n");
    }
    if (argc > 1 && Narrow(argv[1]).find("hang") != std::string::npos) ::Sleep(30000);
    return 3;
}
