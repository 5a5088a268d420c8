/*
 * Turns stop signals into a flag and a byte on a non-blocking pipe: the handler sets stopSeen and
 * writes the byte, the front end waits on WakeDescriptor and empties it with Drain, and
 * StopRequested reads the flag.
 */
#include "system/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <system_error>

namespace {

volatile std::sig_atomic_t stopSeen = 0;
volatile std::sig_atomic_t wakeWriteEnd = -1;
int wakeReadEnd = -1;

void OnStopSignal(int) {
    // errno is restored because the handler's write may change it under the interrupted code.
    const int savedErrno = errno;
    stopSeen = 1;
    if (wakeWriteEnd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t unused = ::write(wakeWriteEnd, &byte, 1);
    }
    errno = savedErrno;
}

}  // namespace

void StopSignals::Install() {
    int ends[2];
    // Non-blocking ends let the handler's write fail rather than block on a full pipe, and let
    // Drain's read loop end once the pipe is empty.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    wakeReadEnd = ends[0];
    wakeWriteEnd = ends[1];
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a wait in poll() ends at the signal
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A closed terminal, too: the run winds down and leaves no temporary file behind.
    sigaction(SIGHUP, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

void StopSignals::ForgetWakePipe() {
    // The handler's copy is cleared before the close, so a signal arriving in between writes to no
    // descriptor instead of a closed or reused one.
    const int writeEnd = wakeWriteEnd;
    wakeWriteEnd = -1;
    if (writeEnd >= 0) ::close(writeEnd);
    if (wakeReadEnd >= 0) ::close(wakeReadEnd);
    wakeReadEnd = -1;
}

bool StopSignals::StopRequested() { return stopSeen != 0; }

int StopSignals::WakeDescriptor() { return wakeReadEnd; }

void StopSignals::Drain() {
    char bytes[64];
    while (wakeReadEnd >= 0 && ::read(wakeReadEnd, bytes, sizeof bytes) > 0) {
    }
}
