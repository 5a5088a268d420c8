/*
 * Implements the durable file calls on POSIX with raw descriptors: locks come from flock on the
 * whole file, writes loop until every byte is taken, and each change is followed by an fsync of
 * the file and, after a rename or a new name, of its folder. Every failure becomes a FileError
 * built from the action, the path and strerror's text. FileLock and AppendOnlyFile each own one
 * descriptor; a Hold locks the AppendOnlyFile's descriptor for the read, truncate and append
 * calls.
 */
#include "station/durable_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "system/unique_fd.h"

namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
    throw FileError("cannot " + what + " " + path + ": " + std::strerror(error));
}

// The folder that holds the path: "units.jsonl" gives ".", "/units.jsonl" gives "/",
// "/srv/a/units.jsonl" gives "/srv/a".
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

// write may take fewer bytes than asked, so it is called until all are written; EINTR retries, and
// a write of 0 bytes is reported as ENOSPC because errno says nothing then.
void WriteAll(int fd, const std::string& text, const std::string& path) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Fail("write", path, n < 0 ? errno : ENOSPC);
        done += static_cast<std::size_t>(n);
    }
}

// Waits until no other descriptor holds the lock; a signal that interrupts the wait starts it
// again instead of failing.
void LockWhole(int fd, const std::string& path) {
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) Fail("lock", path, errno);
    }
}

}  // namespace

struct FileLock::Handle {
    UniqueFd fd;
};

FileLock::FileLock(const std::string& path) : handle_(std::make_unique<Handle>()) {
    // O_CREAT with mode 0644 makes the lock file on first use; nothing here removes it, so every
    // process locks the same file.
    handle_->fd.Reset(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!handle_->fd.Valid()) Fail("open", path, errno);
    LockWhole(handle_->fd.Get(), path);
}

FileLock::~FileLock() = default;  // closing the descriptor lets the lock go

std::optional<std::string> ReadIfPresent(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) {
        if (errno == ENOENT) return std::nullopt;
        Fail("open", path, errno);
    }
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
    // O_TRUNC drops whatever a crash left in the .new file earlier, so the rename puts only this
    // call's text in place.
    UniqueFd fd(::open(beside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.Valid()) Fail("create", beside, errno);
    WriteAll(fd.Get(), text, beside);
    // The data is flushed before the rename; renaming first could leave the name on an empty or
    // partial file after a power loss.
    if (::fsync(fd.Get()) != 0) Fail("flush", beside, errno);
    if (!fd.Close()) Fail("close", beside, errno);
    if (::rename(beside.c_str(), path.c_str()) != 0) Fail("rename " + beside + " to", path, errno);
    FlushFolder(path);
}

struct AppendOnlyFile::Handle {
    UniqueFd fd;
};

AppendOnlyFile::AppendOnlyFile(const std::string& path) : path_(path), handle_(std::make_unique<Handle>()) {
    bool created = false;
    handle_->fd.Reset(::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC));
    // Opening without O_CREAT first tells whether the file is new; only a new file needs its
    // folder flushed.
    if (!handle_->fd.Valid() && errno == ENOENT) {
        handle_->fd.Reset(::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
        created = true;
    }
    if (!handle_->fd.Valid()) Fail("open", path, errno);
    if (created) FlushFolder(path);
}

AppendOnlyFile::~AppendOnlyFile() = default;

AppendOnlyFile::Hold::Hold(AppendOnlyFile& file) : file_(file) { LockWhole(file_.handle_->fd.Get(), file_.path_); }

AppendOnlyFile::Hold::~Hold() { ::flock(file_.handle_->fd.Get(), LOCK_UN); }

std::string AppendOnlyFile::ReadAll() const {
    std::string text;
    char bytes[65536];
    // pread at an explicit offset reads from the start without moving the descriptor's offset; an
    // interrupted read retries at the same offset.
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(handle_->fd.Get(), bytes, sizeof bytes, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail("read", path_, errno);
        if (n == 0) return text;
        text.append(bytes, static_cast<std::size_t>(n));
        at += n;
    }
}

void AppendOnlyFile::TruncateTo(std::uint64_t size) {
    if (::ftruncate(handle_->fd.Get(), static_cast<off_t>(size)) != 0) Fail("truncate", path_, errno);
    if (::fsync(handle_->fd.Get()) != 0) Fail("flush", path_, errno);
}

void AppendOnlyFile::Append(const std::string& text) {
    // One write with O_APPEND: the line lands whole at the end or, on a full disk, the part
    // that landed is cut off again so the file still ends with a whole line.
    struct stat before {};
    // The size before the write is where a partial write is cut back to.
    if (::fstat(handle_->fd.Get(), &before) != 0) Fail("read the size of", path_, errno);
    for (;;) {
        const ssize_t n = ::write(handle_->fd.Get(), text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n == static_cast<ssize_t>(text.size())) break;
        const int error = n < 0 ? errno : ENOSPC;
        // Only a write that put some bytes down needs cutting; a failed truncate is ignored so the
        // write's own error is raised.
        if (n > 0) (void)::ftruncate(handle_->fd.Get(), before.st_size);
        Fail("write", path_, error);
    }
    if (::fsync(handle_->fd.Get()) != 0) Fail("flush", path_, errno);
}
