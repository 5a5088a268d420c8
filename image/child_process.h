#pragma once
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "system/unique_fd.h"

// One started program, reaped when this handle goes away. A program that is still running
// then is not killed and not waited for (that could block the window for good): it is left
// running and reaped by a later Spawn once it has ended; one still running when the tool
// exits is adopted and reaped by the system.
class ChildProcess {
public:
    enum class WaitResult { Ended, TimedOut, Failed };

    // How an ended program ended: by itself with an exit status, or by a signal.
    struct Ending {
        bool bySignal = false;
        int number = 0;  // the exit status, or the signal's number
    };

    // Starts exactly `program` (no search, no shell) with `arguments` as its whole argument
    // vector, in a process group of its own (so an end asked for reaches any helper it
    // started). Its standard output is `stdoutFd`; standard input and standard error are
    // /dev/null, and no other descriptor of the tool reaches it. Nothing when it cannot
    // start; `error` then holds the system's reason (an errno value).
    static std::optional<ChildProcess> Spawn(const std::string& program,
                                             const std::vector<std::string>& arguments,
                                             int stdoutFd, int* error = nullptr);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // Waits at most `timeoutMs` for the program to end; returns early when it does.
    WaitResult WaitForExit(int timeoutMs);
    // After WaitForExit returned Ended: how it ended, or nothing when another waiter took
    // the program's status.
    std::optional<Ending> HowItEnded() const { return ending_; }
    // Asks the program and its group to end (SIGTERM); EndNow() does not ask (SIGKILL).
    // Both do nothing once it has been reaped.
    void AskToEnd();
    void EndNow();
    pid_t Pid() const { return pid_; }

private:
    ChildProcess(pid_t pid, UniqueFd pidFd) : pid_(pid), pidFd_(std::move(pidFd)) {}
    bool TryReap();
    void SignalGroup(int signal);

    pid_t pid_ = -1;
    UniqueFd pidFd_;
    bool reaped_ = false;
    std::optional<Ending> ending_;
};

// The system's text for an errno value, or for a signal: "Permission denied", "Aborted".
std::string SystemErrorText(int error);
std::string SignalText(int signal);
