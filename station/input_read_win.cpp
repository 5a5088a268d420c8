#include "station/input_read.h"

#include <windows.h>

long ReadStandardInput(char* buffer, std::size_t size) {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) return 0;  // no standard input: its end
    DWORD got = 0;
    if (!ReadFile(input, buffer, static_cast<DWORD>(size), &got, nullptr))
        return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;  // the writer closed the pipe
    // A console's Ctrl+Z and Enter reads as a line holding only Ctrl+Z.
    if (got >= 1 && buffer[0] == '\x1A') return 0;
    return static_cast<long>(got);
}
