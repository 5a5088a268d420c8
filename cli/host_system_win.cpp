#include "cli/host_system.h"

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdarg>
#include <filesystem>
#include <string>

#include "port/com_name.h"
#include "settings/setting_texts.h"
#include "system/wide_text.h"

namespace fs = std::filesystem;

std::string OwnFolder() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) return Narrow(fs::current_path().wstring());
        if (length < name.size()) {
            name.resize(length);
            return Narrow(fs::path(name).parent_path().wstring());
        }
        name.resize(name.size() * 2);  // a long path: try again with room for it
    }
}

namespace {

// An existing file that is no folder and that this process may open for `access`.
bool CanOpen(const std::string& path, DWORD access) {
    const std::wstring name = Widen(path);
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
    HANDLE handle = ::CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(handle);
    return true;
}

// A console that draws the progress lines' cursor moves (Windows 10 and later, and Wine)
// counts as a terminal; an older one would print the escapes as text.
bool IsConsole(DWORD which) {
    const HANDLE handle = ::GetStdHandle(which);
    DWORD mode = 0;
    if (!::GetConsoleMode(handle, &mode)) return false;
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
           ::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

HANDLE ConsoleOf(std::FILE* stream) {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) ? handle : nullptr;
}

}  // namespace

bool CanRead(const std::string& path) { return CanOpen(path, GENERIC_READ); }

SystemHelp SystemHelpTexts() {
    return {"COM5 (COM1 to COM256)",
            "                         (default: the registry key, as the window's:\n"
            "                         HKEY_LOCAL_MACHINE\\Software\\Pelvorinth\\ComPort1, each value\n"
            "                         taken from HKEY_CURRENT_USER first where it is there;\n"
            "                         NUL: the defaults)",
            "Ctrl+C, Ctrl+Break or closing the console window",
            "%LOCALAPPDATA%\\m256prog\\spool.jsonl"};
}

bool IsNullDevice(const std::string& path) {
    return EqualsIgnoringCase(path, "NUL") || EqualsIgnoringCase(path, "\\\\.\\NUL");
}

bool CanRun(const std::string& path) { return CanOpen(path, GENERIC_READ | GENERIC_EXECUTE); }

bool IsFolder(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(Widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool OutputIsTerminal() { return IsConsole(STD_OUTPUT_HANDLE) && IsConsole(STD_ERROR_HANDLE); }

std::size_t TerminalColumns(std::FILE* stream) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
    if (::GetConsoleScreenBufferInfo(handle, &info) && info.srWindow.Right > info.srWindow.Left)
        return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
    return 80;
}

std::string DeviceIdentity(const std::string& port) {
    if (port.find("://") != std::string::npos) return port;
    const unsigned number = ComPortNumber(port);
    return number == 0 ? port : "COM" + std::to_string(number);
}

namespace {

// std::filesystem would take a narrow text in the ANSI code page: go through UTF-16.
fs::path PathOf(const std::string& utf8) { return fs::path(Widen(utf8)); }

// In the system's own spelling, "\" throughout, so a message never shows one path two ways.
std::string TextOf(fs::path path) { return Narrow(path.make_preferred().wstring()); }

// "\\?\C:\..." (and "\\?\UNC\..."): a path the system takes exactly as written, past
// 260 characters too; no "/" may stand in it for a "\".
bool IsVerbatim(const std::string& path) { return path.rfind("\\\\?\\", 0) == 0; }

}  // namespace

std::string AbsolutePath(const std::string& path) {
    if (IsVerbatim(path)) return path;
    return TextOf(fs::absolute(PathOf(path)));
}

std::string FolderOf(const std::string& path) {
    if (IsVerbatim(path)) {
        const std::size_t last = path.find_last_of('\\');
        return last < 4 ? path : path.substr(0, last);
    }
    return TextOf(PathOf(path).parent_path());
}

std::string StemOf(const std::string& path) { return Narrow(PathOf(path).stem().wstring()); }

// Windows never gives a new handle the place of a closed standard one, so a report pipe
// cannot become standard output, and a write to a missing one fails as it should.
void HoldClosedStandardDescriptors() {}

void PrintTo(std::FILE* stream, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const HANDLE console = ConsoleOf(stream);
    if (console == nullptr) {
        // A pipe or a file gets the UTF-8 bytes as they are.
        std::vfprintf(stream, format, arguments);
        va_end(arguments);
        return;
    }
    va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    std::string text(length > 0 ? static_cast<std::size_t>(length) + 1 : 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    text.pop_back();
    std::fflush(stream);  // whatever the C runtime still holds goes first
    const std::wstring wide = Widen(text);
    DWORD written = 0;
    ::WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}
