#include "image/run_converter.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "image/child_process.h"
#include "image/converter_lines.h"
#include "system/file_errors.h"
#include "system/unique_fd.h"

namespace {

// The program is looked at this often; each look takes everything waiting in the pipe.
constexpr int PassMs = 100;
// A converter asked to end gets this long before it is ended outright; together with one
// pass the tool is out within a second of a stop.
constexpr int GraceMs = 400;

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

// Moves everything waiting in the pipe into the log.
void PassOutputOn(int fd, std::string& previousChunk, Log& log) {
    if (BytesWaiting(fd) == 0) return;
    std::string chunk = TakeWaitingBytes(fd);
    JoinChunkIntoLog(previousChunk, chunk, log);
    previousChunk = std::move(chunk);
}

ConverterEnd EndOf(const ChildProcess& child) {
    const std::optional<ChildProcess::Ending> ending = child.HowItEnded();
    if (!ending) return {ConverterEnd::Kind::Unknown, 0, {}};
    if (ending->bySignal) return {ConverterEnd::Kind::Killed, ending->number, SignalText(ending->number)};
    return {ConverterEnd::Kind::Exited, ending->number, {}};
}

}  // namespace

ConverterEnd RunConverter(const std::string& programPath, const std::string& sourcePath,
                          const std::string& targetPath, Log& log,
                          const std::function<bool()>& stopRequested) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        const int error = errno;
        return {ConverterEnd::Kind::NotStarted, error, SystemErrorText(error)};
    }
    UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);

    int error = 0;
    std::optional<ChildProcess> child =
        ChildProcess::Spawn(programPath, {programPath, sourcePath, targetPath}, writeEnd.Get(), &error);
    if (!child) return {ConverterEnd::Kind::NotStarted, error, SystemErrorText(error)};
    // Only the program holds the write end now. The loop still ends on the program's end,
    // never on the pipe's: a program may leave a helper behind that keeps the pipe open.
    writeEnd.Reset();

    std::string previousChunk;
    for (;;) {
        if (stopRequested && stopRequested()) {
            child->AskToEnd();
            if (child->WaitForExit(GraceMs) != ChildProcess::WaitResult::Ended) {
                child->EndNow();
                child->WaitForExit(GraceMs);
            }
            PassOutputOn(readEnd.Get(), previousChunk, log);
            return {ConverterEnd::Kind::Stopped, 0, {}};
        }
        const ChildProcess::WaitResult waited = child->WaitForExit(PassMs);
        PassOutputOn(readEnd.Get(), previousChunk, log);
        if (waited == ChildProcess::WaitResult::Ended) return EndOf(*child);
        if (waited == ChildProcess::WaitResult::Failed) return {ConverterEnd::Kind::Unknown, 0, {}};
    }
}
