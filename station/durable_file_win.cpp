/*
 * Implements the durable file calls on Windows through CreateFileW with the UTF-8 paths widened,
 * the shared files opened with every share flag so other processes can open them while they are
 * locked. Locks are LockFileEx ranges covering the whole possible length, released by an explicit
 * unlock. ReplaceDurably flushes the new file and renames it with write-through instead of
 * flushing a folder. Every failure becomes a FileError carrying the system's message text.
 */
#include "station/durable_file.h"

#include <windows.h>

#include "system/unique_handle.h"
#include "system/windows_error_text.h"
#include "system/wide_text.h"

namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path, DWORD error) {
    throw FileError("cannot " + what + " " + path + ": " + WindowsErrorText(error));
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The whole file, from its start to as far as a file can reach.
void LockWhole(HANDLE file, const std::string& path) {
    // An all-zero OVERLAPPED starts the range at offset 0; MAXDWORD in both halves makes it 2^64-1
    // bytes long, and without LOCKFILE_FAIL_IMMEDIATELY the call waits for the lock.
    OVERLAPPED at{};
    if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &at)) Fail("lock", path, ::GetLastError());
}

// The unlock's result is ignored: it runs from destructors, which must not throw.
void UnlockWhole(HANDLE file) {
    OVERLAPPED at{};
    ::UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &at);
}

void WriteAll(HANDLE file, const std::string& text, const std::string& path) {
    std::size_t done = 0;
    while (done < text.size()) {
        DWORD n = 0;
        // At most 64 KiB per call, so the count always fits a DWORD; a call that succeeds but
        // writes nothing is reported as a full disk.
        const DWORD ask = static_cast<DWORD>(text.size() - done > 65536 ? 65536 : text.size() - done);
        if (!::WriteFile(file, text.data() + done, ask, &n, nullptr)) Fail("write", path, ::GetLastError());
        if (n == 0) Fail("write", path, ERROR_DISK_FULL);
        done += n;
    }
}

}  // namespace

struct FileLock::Handle {
    UniqueHandle file;
};

FileLock::FileLock(const std::string& path) : handle_(std::make_unique<Handle>()) {
    // OPEN_ALWAYS creates the lock file when missing and otherwise opens it unchanged.
    handle_->file.Reset(::CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle_->file.Valid()) Fail("open", path, ::GetLastError());
    LockWhole(handle_->file.Get(), path);
}

FileLock::~FileLock() {
    if (handle_ && handle_->file.Valid()) UnlockWhole(handle_->file.Get());
}

std::optional<std::string> ReadIfPresent(const std::string& path) {
    UniqueHandle file(::CreateFileW(Widen(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
        const DWORD error = ::GetLastError();
        // Only a missing file counts as absent; a missing folder and every other error raise
        // FileError.
        if (error == ERROR_FILE_NOT_FOUND) return std::nullopt;
        Fail("open", path, error);
    }
    std::string text;
    char bytes[4096];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(file.Get(), bytes, sizeof bytes, &n, nullptr)) Fail("read", path, ::GetLastError());
        if (n == 0) return text;
        text.append(bytes, n);
    }
}

void ReplaceDurably(const std::string& path, const std::string& text) {
    const std::string beside = path + ".new";
    {
        // Share mode 0 keeps others from opening the .new file while it is written; CREATE_ALWAYS
        // empties any leftover from an earlier crash.
        UniqueHandle file(::CreateFileW(Widen(beside).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.Valid()) Fail("create", beside, ::GetLastError());
        WriteAll(file.Get(), text, beside);
        // The inner scope closes this unshared handle after the flush, because the file cannot be
        // moved while it is open without delete sharing.
        if (!::FlushFileBuffers(file.Get())) Fail("flush", beside, ::GetLastError());
    }
    // MOVEFILE_WRITE_THROUGH returns once the rename is on the disk: Windows has no flush of
    // a folder of its own.
    if (!::MoveFileExW(Widen(beside).c_str(), Widen(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        Fail("rename " + beside + " to", path, ::GetLastError());
}

struct AppendOnlyFile::Handle {
    UniqueHandle file;
};

AppendOnlyFile::AppendOnlyFile(const std::string& path) : path_(path), handle_(std::make_unique<Handle>()) {
    // OPEN_ALWAYS creates the file when missing; no flush of the new name follows here.
    handle_->file.Reset(::CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle_->file.Valid()) Fail("open", path, ::GetLastError());
}

AppendOnlyFile::~AppendOnlyFile() = default;

AppendOnlyFile::Hold::Hold(AppendOnlyFile& file) : file_(file) { LockWhole(file_.handle_->file.Get(), file_.path_); }

AppendOnlyFile::Hold::~Hold() { UnlockWhole(file_.handle_->file.Get()); }

// The file pointer is shared with Append, which sets it to the end, so reading first moves it back
// to the start.
std::string AppendOnlyFile::ReadAll() const {
    HANDLE file = handle_->file.Get();
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) Fail("read", path_, ::GetLastError());
    std::string text;
    char bytes[65536];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(file, bytes, sizeof bytes, &n, nullptr)) Fail("read", path_, ::GetLastError());
        if (n == 0) return text;
        text.append(bytes, n);
    }
}

void AppendOnlyFile::TruncateTo(std::uint64_t size) {
    HANDLE file = handle_->file.Get();
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(size);
    // SetEndOfFile cuts the file at the current pointer, so the pointer is moved to `size` first.
    if (!::SetFilePointerEx(file, at, nullptr, FILE_BEGIN) || !::SetEndOfFile(file))
        Fail("truncate", path_, ::GetLastError());
    if (!::FlushFileBuffers(file)) Fail("flush", path_, ::GetLastError());
}

void AppendOnlyFile::Append(const std::string& text) {
    // Under the lock nobody else writes, so the end found here is where the line goes; a
    // write that lands only in part is cut off again so the file ends with a whole line.
    HANDLE file = handle_->file.Get();
    LARGE_INTEGER end{};
    const LARGE_INTEGER none{};
    // The end is read under the Hold, so this is where the line goes and where a partial write is
    // cut back to.
    if (!::SetFilePointerEx(file, none, &end, FILE_END)) Fail("write", path_, ::GetLastError());
    DWORD n = 0;
    const bool wrote = ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &n, nullptr) != 0;
    // A success that wrote fewer bytes than asked is reported as a full disk.
    if (!wrote || n != text.size()) {
        const DWORD error = wrote ? ERROR_DISK_FULL : ::GetLastError();
        // The cut-back is best effort; its failure is ignored so the write's error is raised.
        if (::SetFilePointerEx(file, end, nullptr, FILE_BEGIN)) ::SetEndOfFile(file);
        Fail("write", path_, error);
    }
    if (!::FlushFileBuffers(file)) Fail("flush", path_, ::GetLastError());
}
