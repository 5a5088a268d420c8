// Stands in for the converter in the Windows tests: writes the words it was started with,
// one "argv[i]=..." line each (UTF-8), and when the source's name holds "split" writes one
// line in two pieces 300 ms apart, so that they land in different passes of the runner; when
// it holds "hang" it sleeps 30 s, for a stop to end it; when it holds "wrapper" it starts
// itself on "hang.hex" as a wrapper script starts the real converter, writes "child=<pid>"
// and waits as well; when it holds "codepage" it writes a line in a single-byte code page
// (Windows-1251 "Привет"), which is no UTF-8. Ends with exit code 3.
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
    if (argc > 1 && Narrow(argv[1]).find("codepage") != std::string::npos) Emit("\xCF\xF0\xE8\xE2\xE5\xF2\r\n");
    if (argc > 1 && Narrow(argv[1]).find("wrapper") != std::string::npos) {
        std::wstring line = L"\"" + std::wstring(argv[0]) + L"\" hang.hex hang.bin";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION child{};
        if (!::CreateProcessW(argv[0], line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child))
            return 4;
        Emit("child=" + std::to_string(child.dwProcessId) + "\r\n");
        ::CloseHandle(child.hThread);
        ::CloseHandle(child.hProcess);
        ::Sleep(30000);
    }
    if (argc > 1 && Narrow(argv[1]).find("hang") != std::string::npos) ::Sleep(30000);
    return 3;
}
