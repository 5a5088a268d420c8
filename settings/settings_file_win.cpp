/*
 * Reads and replaces the settings file through the wide-character Windows calls, widening the
 * UTF-8 path first. A read takes only a file on a disk, and treats a missing file or a missing
 * folder as empty text. A store makes any missing folders and writes the bytes to a temporary file
 * beside the target. It then flushes that file and moves it over the target, and a TemporaryFile
 * guard deletes the temporary file if any step fails before the move. Failures are raised through
 * StoreFailed with the Windows error code.
 */
#include "settings/settings_file.h"

#include <windows.h>

#include <utility>

#include "settings/settings_store_error.h"
#include "system/unique_handle.h"
#include "system/wide_text.h"

namespace {

// The store failed on `path`, for the reason GetLastError holds.
[[noreturn]] void StoreFailed(const std::string& path, DWORD error = ::GetLastError()) {
    // The code is shown as its decimal number. GetLastError is read as the default argument when
    // StoreFailed is called, so it must be the first call made after the failing one.
    throw ESettingsStore(path, "win error code: " + std::to_string(error));
}

// Deletes the temporary file unless it has been moved into place.
class TemporaryFile {
public:
    explicit TemporaryFile(std::wstring path) : path_(std::move(path)) {}
    ~TemporaryFile() {
        if (!kept_) ::DeleteFileW(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    void Keep() { kept_ = true; }

private:
    std::wstring path_;
    bool kept_ = false;
};

// Both slash kinds count, because the Windows file calls accept either.
bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Makes every folder on the way to the file that is not there yet.
bool CreateFolders(const std::wstring& file) {
    // For a network path such as \\srv\sh\a\f, from starts at 2. The two finds step past the
    // server's and the share's separators, which leaves from at 9, so the first folder made is
    // \\srv\sh\a. A path with no separator after the share has no folder to make.
    std::size_t from = 0;
    // A network path's server and share, and a drive, are no folders to make.
    if (file.size() > 2 && IsSeparator(file[0]) && IsSeparator(file[1])) {
        from = 2;
        for (int part = 0; part < 2 && from != std::wstring::npos; ++part) {
            from = file.find_first_of(L"\\/", from);
            if (from != std::wstring::npos) ++from;
        }
        if (from == std::wstring::npos) return true;
    }
    // Each separator ends one prefix, shortest first, so a parent is made before its child. The
    // last part, the file itself, has no separator after it and is never made.
    for (std::size_t end = file.find_first_of(L"\\/", from); end != std::wstring::npos;
         end = file.find_first_of(L"\\/", end + 1)) {
        const std::wstring folder = file.substr(0, end);
        // Skips a prefix that is empty (a path starting with a separator), one that ends at a
        // drive's colon as in C:, or one that ends in a separator, as doubled separators give.
        if (folder.empty() || folder.back() == L':' || IsSeparator(folder.back())) continue;
        const DWORD attributes = ::GetFileAttributesW(folder.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            // A file standing where a folder belongs stops the store.
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
            continue;
        }
        // ERROR_ALREADY_EXISTS is accepted because the folder may appear between the attribute
        // check and the create.
        if (!::CreateDirectoryW(folder.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> ReadSettingsFile(const std::string& path) {
    const std::wstring wide = Widen(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        // A missing file, or a missing folder on the way to it, means nothing was stored yet and
        // reads as empty text. Any other error, such as denied access, gives nothing.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::string();
        return std::nullopt;
    }
    // A folder in the file's place gives nothing.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::nullopt;
    // The share flags let other handles read, write, delete or rename the file while this one
    // reads it.
    UniqueHandle file(::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    // Only a file on a disk is read: a pipe or a device put where the file belongs would
    // hold the start until something wrote to it.
    if (!file.Valid() || ::GetFileType(file.Get()) != FILE_TYPE_DISK) return std::nullopt;
    std::string text;
    // Reads in 64 KiB chunks until ReadFile reports zero bytes, which is the end of a disk file.
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr)) return std::nullopt;
        if (got == 0) break;
        text.append(buffer, got);
    }
    return text;
}

void ReplaceSettingsFile(const std::string& path, const std::string& bytes) {
    const std::wstring target = Widen(path);
    if (target.empty()) StoreFailed(path, ERROR_INVALID_NAME);
    if (!CreateFolders(target)) StoreFailed(path);
    // The temporary file is named after the target with the process id and .tmp appended, e.g.
    // ComPort1.reg.4312.tmp, and sits in the same folder as the target.
    const std::wstring temporaryPath = target + L"." + std::to_wstring(::GetCurrentProcessId()) + L".tmp";
    // CREATE_ALWAYS truncates a leftover file of that name, and share mode 0 keeps other handles
    // out until this one is closed.
    UniqueHandle file(::CreateFileW(temporaryPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) StoreFailed(path);
    // The guard is made only once the create has succeeded. From here, every StoreFailed deletes
    // the temporary file.
    TemporaryFile temporary(temporaryPath);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t left = bytes.size() - done;
        // Each WriteFile asks for at most 1 MiB (1u << 20 bytes), which keeps the count within a
        // DWORD. For example, 2.5 MiB goes out as 1 MiB, 1 MiB and 0.5 MiB.
        const DWORD ask = left > (1u << 20) ? (1u << 20) : static_cast<DWORD>(left);
        DWORD put = 0;
        if (!::WriteFile(file.Get(), bytes.data() + done, ask, &put, nullptr)) StoreFailed(path);
        // A write that succeeds with zero bytes would loop forever, so it is raised as a full
        // disk.
        if (put == 0) StoreFailed(path, ERROR_DISK_FULL);
        done += put;
    }
    // Flushing before the close and the move puts the new bytes on disk before the target's name
    // points at them.
    if (!::FlushFileBuffers(file.Get()) || !file.Close()) StoreFailed(path);
    // MOVEFILE_REPLACE_EXISTING lets the move take the old file's place. MOVEFILE_WRITE_THROUGH
    // makes the call return only once the move is on disk.
    if (!::MoveFileExW(temporaryPath.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        StoreFailed(path);
    // After the move, the temporary name no longer exists, so the guard must not delete anything.
    temporary.Keep();
}
