#include "cli/host_system.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdarg>
#include <filesystem>

#include "port/tty_port.h"

namespace fs = std::filesystem;

std::string OwnFolder() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) return fs::current_path(error).string();
    return self.parent_path().string();
}

bool CanRead(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

bool CanRun(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

bool OutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1 && ::isatty(STDERR_FILENO) == 1; }

std::size_t TerminalColumns(std::FILE* stream) {
    winsize size{};
    if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

std::string PortIdentity(const std::string& name) { return DevicePath(name); }

std::string AbsolutePath(const std::string& path) { return fs::absolute(path).string(); }

std::string FolderOf(const std::string& path) { return fs::path(path).parent_path().string(); }

void PrintTo(std::FILE* stream, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stream, format, arguments);
    va_end(arguments);
}
