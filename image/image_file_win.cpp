#include "image/image_file.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>

#include "system/in_out_error.h"
#include "system/wide_text.h"
#include "system/windows_error_text.h"

namespace {

// Windows' own codes for the failures operators know are the same numbers (2 file not
// found, 3 path not found, 4 too many open files, 5 access denied); others keep theirs. A
// file that another program holds (an editor, a converter still writing it) says so.
EInOutError InOutErrorFromWin(DWORD error) {
    const int code = static_cast<int>(error);
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
        return EInOutError(code, "File is held by another program (win error code: " + std::to_string(code) +
                                     "): close that program, or wait until it is done, and try again");
    return EInOutError(code, InOutErrorText(code));
}

}  // namespace

std::optional<ImageFile> ImageFile::OpenExisting(const std::string& path) {
    const std::wstring name = Widen(path);
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::nullopt;
    // Others may read the file while the run holds it (another board's worker, a viewer).
    HANDLE handle = ::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) throw InOutErrorFromWin(::GetLastError());
    LARGE_INTEGER size{};
    // A device or pipe that took the file's place is never read: only files on a disk.
    if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileSizeEx(handle, &size)) {
        const DWORD error = ::GetLastError();
        const bool disk = ::GetFileType(handle) == FILE_TYPE_DISK;
        ::CloseHandle(handle);
        if (!disk) return std::nullopt;
        throw InOutErrorFromWin(error);
    }
    // The C runtime's descriptor owns the handle from here (UniqueFd closes it).
    const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(handle);
        throw EInOutError(4, InOutErrorText(4));
    }
    return ImageFile(UniqueFd(fd), static_cast<std::uint64_t>(size.QuadPart));
}

std::size_t ImageFile::ReadFromStart(std::uint8_t* buffer, std::size_t count) {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd_.Get()));
    std::size_t got = 0;
    while (got < count) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(got);
        at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(got) >> 32);
        const DWORD ask = count - got > 0x100000 ? 0x100000 : static_cast<DWORD>(count - got);
        DWORD n = 0;
        if (!::ReadFile(handle, buffer + got, ask, &n, &at)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_HANDLE_EOF) break;
            throw InOutErrorFromWin(error);
        }
        if (n == 0) break;
        got += n;
    }
    return got;
}

void ImageFile::Close() {
    // The descriptor is gone after the close whatever it returns, so it is never closed twice.
    const int fd = fd_.Release();
    if (fd >= 0 && ::_close(fd) != 0) throw EInOutError(5, InOutErrorText(5));
}

std::optional<std::string> DeleteFileIfThere(const std::string& path) {
    if (::DeleteFileW(Widen(path).c_str())) return std::nullopt;
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
    return WindowsErrorText(error);
}
