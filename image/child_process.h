#pragma once
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "image/unique_fd.h"

// One started program, reaped when this handle goes away. A program that is still running
// then is not killed and not waited for (that could block the window for good): it is left
// running and reaped by a later Spawn once it has ended; one still running when the tool
// exits is adopted and reaped by the system.
class ChildProcess {
public:
    enum class WaitResult { Ended, TimedOut, Failed };

    // Starts exactly `program` (no search, no shell) with `arguments` as its whole argument
    // vector. Its standard output is `stdoutFd`; standard input and standard error are
    // /dev/null, and no other descriptor of the tool reaches it. Nothing when it cannot start.
    static std::optional<ChildProcess> Spawn(const std::string& program,
                                             const std::vector<std::string>& arguments,
                                             int stdoutFd);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // Waits at most `timeoutMs` for the program to end; returns early when it does.
    WaitResult WaitForExit(int timeoutMs);
    pid_t Pid() const { return pid_; }

private:
    ChildProcess(pid_t pid, UniqueFd pidFd) : pid_(pid), pidFd_(std::move(pidFd)) {}
    bool TryReap();

    pid_t pid_ = -1;
    UniqueFd pidFd_;
    bool reaped_ = false;
};
