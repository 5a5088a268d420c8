/*
 * Runs a board's worker in a forked child that writes reports into a pipe, while the parent keeps
 * the read end. The destructor closes that end. For a child not yet reaped, it sends SIGTERM,
 * polls waitpid for up to StopGraceMs, then kills and reaps the child.
 */
#include "cli/worker_process.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <system_error>

WorkerProcess::WorkerProcess(const std::function<int(int)>& body) {
    int ends[2];
    // O_CLOEXEC keeps both ends out of any program a process executes.
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    std::fflush(nullptr);  // the child must not write out the parent's buffered text again
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) {
        const int error = errno;
        ::close(ends[0]);
        ::close(ends[1]);
        throw std::system_error(error, std::generic_category(), "fork");
    }
    if (pid_ == 0) {
        ::close(ends[0]);
        // A front end that dies without stopping its workers still stops them.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent may have died before prctl took effect, and then no signal would come, so the
        // child leaves at once.
        if (::getppid() != parent) ::_exit(130);
        int status = 1;
        // An escaping exception ends the child with status 1 instead of unwinding into the
        // parent's code.
        try {
            status = body(ends[1]);
        } catch (...) {
        }
        ::_exit(status);
    }
    ::close(ends[1]);
    readEnd_ = ends[0];
}

WorkerProcess::~WorkerProcess() {
    CloseReports();
    if (status_ || pid_ <= 0) return;
    RequestStop();
    for (int waited = 0; waited < StopGraceMs; waited += 10) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) return;
        ::usleep(10000);
    }
    ::kill(pid_, SIGKILL);
    Reap();
}

void WorkerProcess::CloseReports() {
    if (readEnd_ >= 0) ::close(readEnd_);
    readEnd_ = -1;
}

void WorkerProcess::RequestStop() {
    if (!status_ && pid_ > 0) ::kill(pid_, SIGTERM);
}

int WorkerProcess::Reap() {
    while (!status_) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, 0);
        if (r == pid_) status_ = status;
        else if (r < 0 && errno != EINTR) status_ = -1;
    }
    return *status_;
}
