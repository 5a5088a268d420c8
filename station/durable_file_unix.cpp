#include "station/durable_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "system/unique_fd.h"

namespace {

// The system's text, and what it means here where that is not plain.
std::string ErrorText(int error) {
    // A write past the file-size limit (ulimit -f) fails so, though the disk has room.
    if (error == EFBIG) return "File too large (the process's file-size limit)";
    return std::strerror(error);
}

std::string FailText(const std::string& what, const std::string& path, int error) {
    return "cannot " + what + " " + path + ": " + ErrorText(error);
}

[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
    throw FileError(FailText(what, path, error));
}

// How often a lock held by another is looked at again: a stop ends the wait well within 0.3 s.
constexpr std::chrono::milliseconds kLockLook{20};
// After this long the operator is told what the station waits for.
constexpr std::chrono::seconds kLockNotice{1};

std::string FolderOfPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A rename or a new name is on the disk only once its folder is.
void FlushFolder(const std::string& path) {
    const std::string folder = FolderOfPath(path);
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.Valid()) Fail("open the folder", folder, errno);
    // Some network file systems do not flush a folder (EINVAL); their rename is already durable.
    if (::fsync(fd.Get()) != 0 && errno != EINVAL) Fail("flush the folder", folder, errno);
}

// Writes the whole text; a short write is followed by another for the rest, which fails with
// the real reason (no space, the file-size limit). Returns 0, or that reason with `done` set
// to what landed.
int WriteAll(int fd, const char* data, std::size_t size, std::size_t& done) {
    done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return ENOSPC;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

void WriteAll(int fd, const std::string& text, const std::string& path) {
    std::size_t done = 0;
    if (const int error = WriteAll(fd, text.data(), text.size(), done)) Fail("write", path, error);
}

// Takes the lock, looking again every few milliseconds while another holds it, so that the
// wait can end at a stop or the time limit: a blocking flock would not.
void LockWhole(int fd, const std::string& path, const LockWait& wait, const std::string& whatFor) {
    const auto began = std::chrono::steady_clock::now();
    bool told = false;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) Fail("lock", path, errno);
        if (wait.giveUp && wait.giveUp()) throw LockWaitAbandoned("stopped while waiting for the lock on " + whatFor);
        if (!told && std::chrono::steady_clock::now() - began >= kLockNotice) {
            told = true;
            if (wait.tell) wait.tell("waiting for the lock on " + whatFor + ", held by another station");
        }
        std::this_thread::sleep_for(kLockLook);
    }
}

}  // namespace

struct FileLock::Handle {
    UniqueFd fd;
};

FileLock::FileLock(const std::string& path, const LockWait& wait, const std::string& whatFor)
    : handle_(std::make_unique<Handle>()) {
    handle_->fd.Reset(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!handle_->fd.Valid()) Fail("open", path, errno);
    LockWhole(handle_->fd.Get(), path, wait, whatFor);
}

FileLock::~FileLock() = default;  // closing the descriptor lets the lock go

std::optional<std::string> ReadIfPresent(const std::string& path) {
    // O_NONBLOCK: a FIFO put in the file's place opens at once and is refused below.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.Valid()) {
        if (errno == ENOENT) return std::nullopt;
        Fail("open", path, errno);
    }
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0) Fail("read", path, errno);
    // A device or a FIFO would give endless bytes or none: only a file is read.
    if (!S_ISREG(info.st_mode)) throw FileError("cannot read " + path + ": it is not a regular file");
    std::string text;
    char bytes[4096];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail("read", path, errno);
        if (n == 0) return text;
        text.append(bytes, static_cast<std::size_t>(n));
    }
}

void ReplaceDurably(const std::string& path, const std::string& text) {
    const std::string beside = path + ".new";
    UniqueFd fd(::open(beside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.Valid()) Fail("create", beside, errno);
    WriteAll(fd.Get(), text, beside);
    if (::fsync(fd.Get()) != 0) Fail("flush", beside, errno);
    if (!fd.Close()) Fail("close", beside, errno);
    if (::rename(beside.c_str(), path.c_str()) != 0) Fail("rename " + beside + " to", path, errno);
    try {
        FlushFolder(path);
    } catch (const FileError& e) {
        throw UnconfirmedReplace(e.what());
    }
}

bool CreateDurably(const std::string& path, const std::string& text) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!fd.Valid() && errno == EEXIST) return false;
    if (!fd.Valid()) Fail("create", path, errno);
    WriteAll(fd.Get(), text, path);
    if (::fsync(fd.Get()) != 0) Fail("flush", path, errno);
    if (!fd.Close()) Fail("close", path, errno);
    FlushFolder(path);
    return true;
}

struct AppendOnlyFile::Handle {
    UniqueFd fd;
};

AppendOnlyFile::AppendOnlyFile(const std::string& path) : path_(path), handle_(std::make_unique<Handle>()) { Reopen(); }

bool AppendOnlyFile::StillAtPath() const {
    struct stat open {}, named {};
    if (::fstat(handle_->fd.Get(), &open) != 0) Fail("look at", path_, errno);
    if (::stat(path_.c_str(), &named) != 0) {
        if (errno == ENOENT) return false;
        Fail("look at", path_, errno);
    }
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

void AppendOnlyFile::Reopen() {
    const std::string& path = path_;
    bool created = false;
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC));
    if (!fd.Valid() && errno == ENOENT) {
        fd.Reset(::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
        created = true;
    }
    if (!fd.Valid()) Fail("open", path, errno);
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0) Fail("open", path, errno);
    if (!S_ISREG(info.st_mode)) throw FileError("cannot open " + path + ": it is not a regular file");
    if (created) FlushFolder(path);
    handle_->fd = std::move(fd);
}

AppendOnlyFile::~AppendOnlyFile() = default;

AppendOnlyFile::Hold::Hold(AppendOnlyFile& file, const LockWait& wait) : file_(file) {
    LockWhole(file_.handle_->fd.Get(), file_.path_, wait, "the record " + file_.path_);
}

AppendOnlyFile::Hold::~Hold() { ::flock(file_.handle_->fd.Get(), LOCK_UN); }

std::string AppendOnlyFile::ReadAll() const {
    std::string text;
    char bytes[65536];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(handle_->fd.Get(), bytes, sizeof bytes, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail("read", path_, errno);
        if (n == 0) return text;
        text.append(bytes, static_cast<std::size_t>(n));
        at += n;
    }
}

bool AppendOnlyFile::EndsWithLineEnd() const {
    struct stat info {};
    if (::fstat(handle_->fd.Get(), &info) != 0) Fail("read", path_, errno);
    if (info.st_size == 0) return true;
    char last = 0;
    for (;;) {
        const ssize_t n = ::pread(handle_->fd.Get(), &last, 1, info.st_size - 1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail("read", path_, errno);
        return n == 1 && last == '\n';
    }
}

void AppendOnlyFile::TruncateTo(std::uint64_t size) {
    if (::ftruncate(handle_->fd.Get(), static_cast<off_t>(size)) != 0) Fail("truncate", path_, errno);
    if (::fsync(handle_->fd.Get()) != 0) Fail("flush", path_, errno);
}

void AppendOnlyFile::Append(const std::string& text) {
    // Writes with O_APPEND: the line lands whole at the end or, on a full disk, the part that
    // landed is cut off again so the file still ends where it did.
    struct stat before {};
    if (::fstat(handle_->fd.Get(), &before) != 0) Fail("read the size of", path_, errno);
    std::size_t done = 0;
    if (const int error = WriteAll(handle_->fd.Get(), text.data(), text.size(), done)) {
        if (done > 0 && ::ftruncate(handle_->fd.Get(), before.st_size) != 0)
            throw TornAppend(FailText("write", path_, error) + "; the part written could not be cut off again (" +
                             ErrorText(errno) + ")");
        Fail("write", path_, error);
    }
    if (::fsync(handle_->fd.Get()) != 0) throw UnflushedAppend(FailText("flush", path_, errno));
}
