/*
 * Looks up the system's message for an error number and trims its trailing line breaks, blanks and
 * full stops before narrowing it to UTF-8.
 */
#include "system/windows_error_text.h"

#include <windows.h>

#include "system/wide_text.h"

std::string WindowsErrorText(unsigned long error) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // With no system text, error 12345 comes back as "error 12345".
    if (length == 0 || text == nullptr) return "error " + std::to_string(error);
    std::wstring wide(text, length);
    ::LocalFree(text);
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ' || wide.back() == L'.'))
        wide.pop_back();
    return Narrow(wide);
}
