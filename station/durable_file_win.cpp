#include "station/durable_file.h"

#include <windows.h>

#include <chrono>
#include <thread>
#include <utility>

#include "system/unique_handle.h"
#include "system/windows_error_text.h"
#include "system/wide_text.h"

namespace {

std::string FailText(const std::string& what, const std::string& path, DWORD error) {
    return "cannot " + what + " " + path + ": " + WindowsErrorText(error);
}

[[noreturn]] void Fail(const std::string& what, const std::string& path, DWORD error) {
    throw FileError(FailText(what, path, error));
}

// How often a lock held by another is looked at again: a stop ends the wait well within 0.3 s.
constexpr std::chrono::milliseconds kLockLook{20};
// After this long the operator is told what the station waits for.
constexpr std::chrono::seconds kLockNotice{1};

// Only a file on a disk is read or appended to: a device or a pipe would give endless bytes
// or none.
void RequireDiskFile(HANDLE file, const std::string& path, const char* what) {
    if (::GetFileType(file) != FILE_TYPE_DISK) throw FileError(std::string("cannot ") + what + " " + path + ": it is not a regular file");
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The whole file, from its start to as far as a file can reach.
// Looks again every few milliseconds while another holds the lock, so that the wait can end
// at a stop or the time limit: a blocking LockFileEx would not.
void LockWhole(HANDLE file, const std::string& path, const LockWait& wait, const std::string& whatFor) {
    const auto began = std::chrono::steady_clock::now();
    bool told = false;
    for (;;) {
        OVERLAPPED at{};
        if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &at)) return;
        const DWORD error = ::GetLastError();
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) Fail("lock", path, error);
        if (wait.giveUp && wait.giveUp()) throw LockWaitAbandoned("stopped while waiting for the lock on " + whatFor);
        if (!told && std::chrono::steady_clock::now() - began >= kLockNotice) {
            told = true;
            if (wait.tell) wait.tell("waiting for the lock on " + whatFor + ", held by another station");
        }
        std::this_thread::sleep_for(kLockLook);
    }
}

void UnlockWhole(HANDLE file) {
    OVERLAPPED at{};
    ::UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &at);
}

void WriteAll(HANDLE file, const std::string& text, const std::string& path) {
    std::size_t done = 0;
    while (done < text.size()) {
        DWORD n = 0;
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

FileLock::FileLock(const std::string& path, const LockWait& wait, const std::string& whatFor)
    : handle_(std::make_unique<Handle>()) {
    handle_->file.Reset(::CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle_->file.Valid()) Fail("open", path, ::GetLastError());
    LockWhole(handle_->file.Get(), path, wait, whatFor);
}

FileLock::~FileLock() {
    if (handle_ && handle_->file.Valid()) UnlockWhole(handle_->file.Get());
}

std::optional<std::string> ReadIfPresent(const std::string& path) {
    UniqueHandle file(::CreateFileW(Widen(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return std::nullopt;
        Fail("open", path, error);
    }
    RequireDiskFile(file.Get(), path, "read");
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
        UniqueHandle file(::CreateFileW(Widen(beside).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.Valid()) Fail("create", beside, ::GetLastError());
        WriteAll(file.Get(), text, beside);
        if (!::FlushFileBuffers(file.Get())) Fail("flush", beside, ::GetLastError());
    }
    // MOVEFILE_WRITE_THROUGH returns once the rename is on the disk: Windows has no flush of
    // a folder of its own.
    if (!::MoveFileExW(Widen(beside).c_str(), Widen(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        Fail("rename " + beside + " to", path, ::GetLastError());
}

bool CreateDurably(const std::string& path, const std::string& text) {
    UniqueHandle file(::CreateFileW(Widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                    nullptr));
    if (!file.Valid() && ::GetLastError() == ERROR_FILE_EXISTS) return false;
    if (!file.Valid()) Fail("create", path, ::GetLastError());
    WriteAll(file.Get(), text, path);
    if (!::FlushFileBuffers(file.Get())) Fail("flush", path, ::GetLastError());
    return true;
}

struct AppendOnlyFile::Handle {
    UniqueHandle file;
};

AppendOnlyFile::AppendOnlyFile(const std::string& path) : path_(path), handle_(std::make_unique<Handle>()) { Reopen(); }

namespace {

// The volume and the file's index: two names of one file, or one file moved, compare equal.
bool SameFile(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION x{}, y{};
    if (!::GetFileInformationByHandle(a, &x) || !::GetFileInformationByHandle(b, &y)) return false;
    return x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
           x.nFileIndexLow == y.nFileIndexLow;
}

}  // namespace

bool AppendOnlyFile::StillAtPath() const {
    UniqueHandle named(::CreateFileW(Widen(path_).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!named.Valid()) {
        const DWORD error = ::GetLastError();
        // A file removed while this one holds it open stays in the folder until it is closed.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_ACCESS_DENIED || error == ERROR_DELETE_PENDING) return false;
        Fail("look at", path_, error);
    }
    return SameFile(named.Get(), handle_->file.Get());
}

void AppendOnlyFile::Reopen() {
    UniqueHandle file(::CreateFileW(Widen(path_).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) Fail("open", path_, ::GetLastError());
    RequireDiskFile(file.Get(), path_, "open");
    handle_->file = std::move(file);
}

AppendOnlyFile::~AppendOnlyFile() = default;

AppendOnlyFile::Hold::Hold(AppendOnlyFile& file, const LockWait& wait) : file_(file) {
    LockWhole(file_.handle_->file.Get(), file_.path_, wait, "the record " + file_.path_);
}

AppendOnlyFile::Hold::~Hold() { UnlockWhole(file_.handle_->file.Get()); }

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

bool AppendOnlyFile::EndsWithLineEnd() const {
    HANDLE file = handle_->file.Get();
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file, &size)) Fail("read", path_, ::GetLastError());
    if (size.QuadPart == 0) return true;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>((size.QuadPart - 1) & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>((size.QuadPart - 1) >> 32);
    char last = 0;
    DWORD n = 0;
    if (!::ReadFile(file, &last, 1, &n, &at)) Fail("read", path_, ::GetLastError());
    return n == 1 && last == '\n';
}

void AppendOnlyFile::TruncateTo(std::uint64_t size) {
    HANDLE file = handle_->file.Get();
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(size);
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
    if (!::SetFilePointerEx(file, none, &end, FILE_END)) Fail("write", path_, ::GetLastError());
    DWORD n = 0;
    const bool wrote = ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &n, nullptr) != 0;
    if (!wrote || n != text.size()) {
        const DWORD error = wrote ? ERROR_DISK_FULL : ::GetLastError();
        if (n > 0 && (!::SetFilePointerEx(file, end, nullptr, FILE_BEGIN) || !::SetEndOfFile(file)))
            throw TornAppend(FailText("write", path_, error) + "; the part written could not be cut off again (" +
                             WindowsErrorText(::GetLastError()) + ")");
        Fail("write", path_, error);
    }
    if (!::FlushFileBuffers(file)) throw UnflushedAppend(FailText("flush", path_, ::GetLastError()));
}
