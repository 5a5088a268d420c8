#include "settings/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "port/com_port_error.h"

namespace {

constexpr const char* kStoreFailed = "Failed to store settings";

// Closes the descriptor on every way out.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { Close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }
    bool Close() {
        if (fd_ < 0) return true;
        const bool ok = ::close(fd_) == 0;
        fd_ = -1;
        return ok;
    }

private:
    int fd_;
};

// Removes the temporary file unless it has been renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
    ~TemporaryFile() {
        if (!kept_) ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    void Keep() { kept_ = true; }

private:
    std::string path_;
    bool kept_ = false;
};

// The file's text, an empty text when there is none, nothing when it exists but cannot be read
// or is no regular file.
std::optional<std::string> ReadWholeFile(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        if (error) return std::nullopt;
        return std::string();
    }
    // Only a regular file is opened: opening a FIFO put where the file belongs would hold the
    // window's start until something wrote to it.
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return text.str();
}

void WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw EComPort(kStoreFailed);
        done += static_cast<std::size_t>(n);
    }
}

void ReplaceFileAtomically(const std::string& path, const std::string& text) {
    std::string pattern = path + ".XXXXXX";
    FileDescriptor fd(::mkstemp(pattern.data()));
    if (fd.Get() < 0) throw EComPort(kStoreFailed);
    TemporaryFile temporary(pattern);
    ::fchmod(fd.Get(), 0644);
    WriteAll(fd.Get(), text);
    if (::fsync(fd.Get()) != 0 || !fd.Close()) throw EComPort(kStoreFailed);
    if (::rename(pattern.c_str(), path.c_str()) != 0) throw EComPort(kStoreFailed);
    temporary.Keep();
}

}  // namespace

std::optional<std::string> ReadSettingsFile(const std::string& path) { return ReadWholeFile(path); }

void ReplaceSettingsFile(const std::string& path, const std::string& bytes) {
    std::error_code error;
    const auto folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, error);
    if (error) throw EComPort(kStoreFailed);
    ReplaceFileAtomically(path, bytes);
}
