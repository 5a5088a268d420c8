/*
 * Writes through the Win32 handle behind the C runtime descriptor, at most 64 KiB per WriteFile,
 * looping over partial writes; a failed call or zero bytes written returns false.
 */
#include "workers/report_pipe.h"

#include <io.h>
#include <windows.h>

bool WriteToReportPipe(int fd, const char* bytes, std::size_t count) {
    const auto pipe = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (pipe == INVALID_HANDLE_VALUE) return false;
    while (count > 0) {
        const DWORD ask = count > 65536 ? 65536 : static_cast<DWORD>(count);
        DWORD n = 0;
        if (!::WriteFile(pipe, bytes, ask, &n, nullptr) || n == 0) return false;
        bytes += n;
        count -= n;
    }
    return true;
}
