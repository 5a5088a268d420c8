/*
 * Repeats a write interrupted by a signal and continues after a partial write; any other error, or
 * a write of zero bytes, returns false.
 */
#include "workers/report_pipe.h"

#include <unistd.h>

#include <cerrno>

bool WriteToReportPipe(int fd, const char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t n = ::write(fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}
