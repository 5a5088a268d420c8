#include "image/run_converter.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "image/child_process.h"
#include "image/converter_lines.h"
#include "image/file_errors.h"
#include "image/unique_fd.h"

namespace {

// The program is looked at this often; each look takes everything waiting in the pipe.
constexpr int PassMs = 100;

std::size_t BytesWaiting(int fd) {
    int count = 0;
    int r;
    do {
        r = ::ioctl(fd, FIONREAD, &count);
    } while (r < 0 && errno == EINTR);
    if (r < 0 || count < 0) throw EReadError("Stream read error");
    return static_cast<std::size_t>(count);
}

// Reads exactly the bytes counted as waiting, so the read never blocks.
std::string TakeWaitingBytes(int fd) {
    const std::size_t count = BytesWaiting(fd);
    std::string chunk;
    try {
        chunk.resize(count);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory("Out of memory while expanding memory stream");
    }
    std::size_t got = 0;
    while (got < count) {
        const ssize_t r = ::read(fd, chunk.data() + got, count - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) throw EReadError("Stream read error");
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    chunk.resize(got);
    return chunk;
}

}  // namespace

void RunConverter(const std::string& programPath, const std::string& sourcePath,
                  const std::string& targetPath, Log& log) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);

    std::optional<ChildProcess> child =
        ChildProcess::Spawn(programPath, {programPath, sourcePath, targetPath}, writeEnd.Get());
    if (!child) return;
    // Only the program holds the write end now. The loop still ends on the program's end,
    // never on the pipe's: a program may leave a helper behind that keeps the pipe open.
    writeEnd.Reset();

    std::string previousChunk;
    for (;;) {
        const ChildProcess::WaitResult waited = child->WaitForExit(PassMs);
        if (BytesWaiting(readEnd.Get()) > 0) {
            std::string chunk = TakeWaitingBytes(readEnd.Get());
            JoinChunkIntoLog(previousChunk, chunk, log);
            previousChunk = std::move(chunk);
        }
        if (waited != ChildProcess::WaitResult::TimedOut) break;
    }
}
