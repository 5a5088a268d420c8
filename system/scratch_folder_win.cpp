#include "system/scratch_folder.h"

#include <windows.h>

#include <filesystem>
#include <random>
#include <string>

#include "system/in_out_error.h"
#include "system/wide_text.h"

namespace {

// A folder of the user's own temporary folder is private to the user already.
std::wstring TemporaryFolder() {
    std::wstring folder(MAX_PATH + 1, L'\0');
    const DWORD length = ::GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
    if (length == 0 || length > folder.size()) return L".\\";
    folder.resize(length);
    return folder;
}

}  // namespace

bool ProcessIsGone(unsigned long pid) {
    const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    // No such process; a process that others may not open (access denied) runs.
    if (process == nullptr) return ::GetLastError() == ERROR_INVALID_PARAMETER;
    // One that has ended but that a handle somewhere still holds is gone as well.
    const bool ended = ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    ::CloseHandle(process);
    return ended;
}

ScratchFolder::~ScratchFolder() { Remove(); }

std::string ScratchFolder::FilePath(const std::string& name) {
    if (!path_) {
        const std::wstring base = TemporaryFolder();
        std::random_device seed;
        std::mt19937 pick(seed());
        DWORD error = ERROR_ALREADY_EXISTS;
        for (int attempt = 0; attempt < 100 && error == ERROR_ALREADY_EXISTS; ++attempt) {
            const std::wstring folder = base + L"m256prog-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                        std::to_wstring(pick() % 1000000000u);
            if (::CreateDirectoryW(folder.c_str(), nullptr)) {
                path_ = Narrow(folder);
                error = 0;
            } else {
                error = ::GetLastError();
            }
        }
        // The texts of the read and write errors: 5 is "Access denied", 3 "Path not found".
        if (!path_) throw EInOutError(static_cast<int>(error), InOutErrorText(static_cast<int>(error)));
    }
    return *path_ + "\\" + name;
}

// An image still open cannot be deleted on Windows; then the folder stays until the next
// call, which the end of the scope makes once the image is closed.
void ScratchFolder::Remove() {
    if (!path_) return;
    std::error_code failed;
    std::filesystem::remove_all(std::filesystem::path(Widen(*path_)), failed);
    if (!failed) path_.reset();
}

void ScratchFolder::RemoveLeftovers() {
    namespace fs = std::filesystem;
    std::error_code failed;
    for (fs::directory_iterator it(fs::path(TemporaryFolder()), failed), end; !failed && it != end;
         it.increment(failed)) {
        const std::optional<unsigned long> owner = ScratchFolderOwner(Narrow(it->path().filename().wstring()));
        std::error_code ignored;
        if (!owner || !it->is_directory(ignored) || it->is_symlink(ignored) || !ProcessIsGone(*owner)) continue;
        fs::remove_all(it->path(), ignored);
    }
}
