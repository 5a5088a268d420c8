#include "cli/host_system.h"

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "port/com_name.h"
#include "port/wide_text.h"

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

bool IsConsole(DWORD which) {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(which), &mode) != 0;
}

}  // namespace

bool CanRead(const std::string& path) { return CanOpen(path, GENERIC_READ); }

bool CanRun(const std::string& path) { return CanOpen(path, GENERIC_READ | GENERIC_EXECUTE); }

bool OutputIsTerminal() { return IsConsole(STD_OUTPUT_HANDLE) && IsConsole(STD_ERROR_HANDLE); }

std::size_t TerminalColumns(std::FILE* stream) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
    if (::GetConsoleScreenBufferInfo(handle, &info) && info.srWindow.Right > info.srWindow.Left)
        return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
    return 80;
}

std::string PortIdentity(const std::string& name) {
    const unsigned number = ComPortNumber(name);
    return number == 0 ? name : "COM" + std::to_string(number);
}

namespace {

// std::filesystem would take a narrow text in the ANSI code page: go through UTF-16.
fs::path PathOf(const std::string& utf8) { return fs::path(Widen(utf8)); }

std::string TextOf(const fs::path& path) {
    std::string text = Narrow(path.wstring());
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

}  // namespace

std::string AbsolutePath(const std::string& path) { return TextOf(fs::absolute(PathOf(path))); }

std::string FolderOf(const std::string& path) { return TextOf(PathOf(path).parent_path()); }
