/*
 * Starts each board's worker by forking this process; the child writes reports into a pipe and the
 * parent reads them. The child runs RunBoard and leaves through _exit. State holds the child's
 * pid, the parent's read end and, once known, the wait status; after that, RequestStop does
 * nothing and Reap waits no longer. ReportWait::Next polls every open read end together with the
 * stop signals' wake descriptor. The destructor sends SIGTERM, waits up to StopGraceMs, then
 * kills.
 */
#include "workers/worker_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <system_error>

#include "workers/board_worker.h"
#include "system/stop_signals.h"

struct WorkerProcess::State {
    pid_t pid = -1;
    int readEnd = -1;
    // Set once waitpid has reaped the child, or has failed with an error other than EINTR (then
    // -1).
    std::optional<int> status;
};

WorkerProcess::WorkerProcess(const PortSettings& board, const RunLimits& limits, const std::optional<SerialPlan>& serial)
    : state_(std::make_unique<State>()) {
    int ends[2];
    // O_CLOEXEC keeps both ends from surviving an exec.
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    std::fflush(nullptr);  // the child must not write out the parent's buffered text again
    // Taken before the fork, so the child can tell whether its parent has already gone.
    const pid_t parent = ::getpid();
    state_->pid = ::fork();
    if (state_->pid < 0) {
        const int error = errno;
        ::close(ends[0]);
        ::close(ends[1]);
        throw std::system_error(error, std::generic_category(), "fork");
    }
    if (state_->pid == 0) {
        ::close(ends[0]);
        // A front end that dies without stopping its workers still stops them.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // A parent that died before prctl would never send the death signal; getppid then differs
        // from the recorded pid, and the child exits at once.
        if (::getppid() != parent) ::_exit(130);
        // Left at 1 when RunBoard throws.
        int status = 1;
        try {
            status = RunBoard(board, limits, serial, ends[1]);
        } catch (...) {
        }
        // Nothing of the parent's runs in the child: no destructors, no stdio flush.
        ::_exit(status);
    }
    ::close(ends[1]);
    // The parent has closed its write end, so a read returns 0 once the child's copy closes.
    state_->readEnd = ends[0];
}

WorkerProcess::~WorkerProcess() {
    CloseReports();
    // A worker already reaped, or one never started, needs no stop.
    if (state_->status || state_->pid <= 0) return;
    RequestStop();
    // Checks every 10 ms; with 20000 ms that is at most 2000 checks.
    for (int waited = 0; waited < StopGraceMs; waited += 10) {
        int status = 0;
        if (::waitpid(state_->pid, &status, WNOHANG) == state_->pid) return;
        ::usleep(10000);
    }
    ::kill(state_->pid, SIGKILL);
    // Collects the killed child, so none is left unreaped.
    Reap();
}

bool WorkerProcess::ReportsOpen() const { return state_->readEnd >= 0; }

void WorkerProcess::CloseReports() {
    if (state_->readEnd >= 0) ::close(state_->readEnd);
    state_->readEnd = -1;
}

void WorkerProcess::RequestStop() {
    if (!state_->status && state_->pid > 0) ::kill(state_->pid, SIGTERM);
}

// Retries after EINTR; any other failure records -1 so the loop ends.
int WorkerProcess::Reap() {
    while (!state_->status) {
        int status = 0;
        const pid_t r = ::waitpid(state_->pid, &status, 0);
        if (r == state_->pid) state_->status = status;
        else if (r < 0 && errno != EINTR) state_->status = -1;
    }
    return *state_->status;
}

std::vector<ReportChunk> ReportWait::Next(const std::vector<std::unique_ptr<WorkerProcess>>& workers,
                                          std::optional<int> timeoutMs) {
    std::vector<pollfd> watched;
    std::vector<std::size_t> owner;
    for (std::size_t i = 0; i < workers.size(); ++i) {
        if (!workers[i]->ReportsOpen()) continue;
        watched.push_back({workers[i]->state_->readEnd, POLLIN, 0});
        owner.push_back(i);
    }
    std::vector<ReportChunk> chunks;
    if (watched.empty()) return chunks;
    // Appended last, so a stop request ends the wait and its entry is watched.back().
    watched.push_back({StopSignals::WakeDescriptor(), POLLIN, 0});
    const int r = ::poll(watched.data(), watched.size(), timeoutMs ? *timeoutMs : -1);
    // A timeout or a failed poll gives no chunks.
    if (r <= 0) return chunks;
    // Drained so that the next poll does not wake at once for the same signal.
    if ((watched.back().revents & POLLIN) != 0) StopSignals::Drain();
    for (std::size_t k = 0; k < owner.size(); ++k) {
        // POLLHUP and POLLERR count here too; the read then returns 0 or an error and reports the
        // end.
        if (watched[k].revents == 0) continue;
        char bytes[4096];
        const ssize_t n = ::read(watched[k].fd, bytes, sizeof bytes);
        // An interrupted read is skipped; the next call polls this worker again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) chunks.push_back({owner[k], {}, true});
        else chunks.push_back({owner[k], std::string(bytes, static_cast<std::size_t>(n)), false});
    }
    return chunks;
}
