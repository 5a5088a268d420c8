#pragma once
// A board's worker: a forked copy of this process that reports through a pipe. Reaped on
// every way out; one still running then is asked to stop, and killed only if it will not.
#include <sys/types.h>

#include <functional>
#include <optional>

class WorkerProcess {
public:
    // Forks. The child runs `body` with the pipe's write end and ends with its return value,
    // without running anything of the parent's (no destructors, no stdio flush).
    explicit WorkerProcess(const std::function<int(int reportFd)>& body);
    ~WorkerProcess();
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;

    // The pipe's read end; -1 once CloseReports() was called.
    int ReportDescriptor() const { return readEnd_; }
    void CloseReports();
    // Passes a stop on (SIGTERM); the worker stops as the window's stop does.
    void RequestStop();
    // Waits for the worker to end; returns its wait status. Idempotent.
    int Reap();

    // How long a worker asked to stop may take before it is killed. A worker ends within
    // about a second of a stop (its final pause included); this leaves room for a packet's
    // write to a line that has stopped taking bytes.
    static constexpr int StopGraceMs = 20000;

private:
    pid_t pid_ = -1;
    int readEnd_ = -1;
    std::optional<int> status_;
};
