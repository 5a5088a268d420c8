/*
 * Linux versions of the host queries the command line makes: its own folder, file and folder
 * tests, terminal checks and width, the device behind a port's name, parts of a path, closed
 * standard descriptors and printing. No function keeps state between calls.
 */
#include "cli/host_system.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <filesystem>

#include "port/tty_port.h"

namespace fs = std::filesystem;

std::string OwnFolder() {
    std::error_code error;
    // /proc/self/exe links to the running program's file; if it cannot be read, the current folder
    // stands in, or an empty text if that fails too.
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) return fs::current_path(error).string();
    return self.parent_path().string();
}

bool CanRead(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

bool CanRun(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool OutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1 && ::isatty(STDERR_FILENO) == 1; }

std::size_t TerminalColumns(std::FILE* stream) {
    winsize size{};
    // A pipe or a file fails the ioctl, and a terminal that reports zero columns also gets 80.
    if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

std::string DeviceIdentity(const std::string& port) {
    // A network port's name is no path; it is compared as written.
    if (port.find("://") != std::string::npos) return port;
    const fs::path path = fs::absolute(DevicePath(port));
    std::error_code error;
    // weakly_canonical resolves only the part of the path that exists; on error the lexical form
    // is kept, so "/dev/./ttyUSB0" still becomes "/dev/ttyUSB0".
    const fs::path resolved = fs::weakly_canonical(path, error);
    return (error ? path.lexically_normal() : resolved).string();
}

std::string AbsolutePath(const std::string& path) { return fs::absolute(path).string(); }

std::string FolderOf(const std::string& path) { return fs::path(path).parent_path().string(); }

std::string StemOf(const std::string& path) { return fs::path(path).stem().string(); }

void HoldClosedStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        // Only an fcntl failure with EBADF marks a closed descriptor; an open one, or any other
        // error, is skipped.
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        const int held = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        // open takes the lowest free number, so the null device can land on fd itself and stay
        // there; otherwise dup2 moves it onto fd.
        if (held < 0 || held == fd) continue;
        ::dup2(held, fd);
        ::close(held);
    }
}

void PrintTo(std::FILE* stream, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized): va_start above has initialised it
    std::vfprintf(stream, format, arguments);
    va_end(arguments);
}

SystemHelp SystemHelpTexts() {
    return {"ttyUSB0 or a path",
            "                         (default: ~/.config/Pelvorinth/ComPort1.reg, as the window's;\n"
            "                         /dev/null: the defaults)",
            "SIGINT, SIGTERM or SIGHUP",
            "~/.local/state/m256prog/spool.jsonl"};
}

bool IsNullDevice(const std::string& path) { return path == "/dev/null"; }
