#include "settings/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "settings/settings_store_error.h"
#include "system/unique_fd.h"

namespace {

// The store failed on `path`, for the reason errno holds.
[[noreturn]] void StoreFailed(const std::string& path, int error = errno) {
    throw ESettingsStore(path, std::strerror(error));
}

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

void WriteAll(const std::string& path, int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) StoreFailed(path, n == 0 ? ENOSPC : errno);
        done += static_cast<std::size_t>(n);
    }
}

// The mode the stored file gets: the old file's permission bits, 0644 for a new one.
mode_t StoredMode(const std::string& path) {
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0) return old.st_mode & 07777;
    if (errno != ENOENT) StoreFailed(path);
    return 0644;
}

void ReplaceFileAtomically(const std::string& path, const std::string& text) {
    const mode_t mode = StoredMode(path);
    std::string pattern = path + ".XXXXXX";
    UniqueFd fd(::mkstemp(pattern.data()));
    if (fd.Get() < 0) StoreFailed(path);
    TemporaryFile temporary(pattern);
    if (::fchmod(fd.Get(), mode) != 0) StoreFailed(path);
    WriteAll(path, fd.Get(), text);
    if (::fsync(fd.Get()) != 0 || !fd.Close()) StoreFailed(path);
    if (::rename(pattern.c_str(), path.c_str()) != 0) StoreFailed(path);
    temporary.Keep();
}

// The file a store replaces: the path itself, or where its chain of symbolic links ends (a link
// that leads nowhere yet ends at the file it names). A rename over the link itself would turn
// it into a plain file and leave the file it led to behind, unchanged.
std::string StoreTarget(const std::string& path) {
    namespace fs = std::filesystem;
    // As many links as the kernel follows before it gives up with ELOOP.
    constexpr int kMostLinks = 40;
    fs::path current(path);
    for (int links = 0; links <= kMostLinks; ++links) {
        std::error_code error;
        const fs::file_status status = fs::symlink_status(current, error);
        if (status.type() == fs::file_type::not_found || (!error && !fs::is_symlink(status)))
            return current.string();
        if (error) break;
        const fs::path next = fs::read_symlink(current, error);
        if (error) break;
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    StoreFailed(path, ELOOP);
}

}  // namespace

std::optional<std::string> ReadSettingsFile(const std::string& path) { return ReadWholeFile(path); }

void ReplaceSettingsFile(const std::string& path, const std::string& bytes) {
    const std::string target = StoreTarget(path);
    std::error_code error;
    const auto folder = std::filesystem::path(target).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, error);
    if (error) throw ESettingsStore(target, "cannot create the folder " + folder.string() + ": " + error.message());
    ReplaceFileAtomically(target, bytes);
}
