// Stands in for the converter in the Windows tests: writes the words it was started with,
// one "argv[i]=..." line each (UTF-8), and when the source's name holds "split" writes one
// line in two pieces 300 ms apart, so that they land in different passes of the runner.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "port/wide_text.h"

namespace {

void Emit(const std::string& text) {
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace

int main() {
    int count = 0;
    LPWSTR* words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::string source;
    for (int i = 0; i < count; ++i) {
        const std::string word = Narrow(words[i]);
        if (i == 1) source = word;
        Emit("argv[" + std::to_string(i) + "]=" + word + "\r\n");
    }
    ::LocalFree(words);
    if (source.find("split") != std::string::npos) {
        Emit("Conv");
        ::Sleep(300);
        Emit("erting done\r\n");
    }
    return 3;
}
