#include "image/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <utility>

extern char** environ;

namespace {

// Programs left running by a handle that went away; reaped as soon as they have ended.
std::vector<pid_t>& AbandonedChildren() {
    static std::vector<pid_t> pids;
    return pids;
}

void ReapAbandonedChildren() {
    std::vector<pid_t>& pids = AbandonedChildren();
    std::erase_if(pids, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
}

class SpawnActions {
public:
    SpawnActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
    ~SpawnActions() {
        if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;

    // The pipe goes to 1 first: should the tool's own 0 or 2 be closed, the pipe may sit
    // there, and opening /dev/null onto 0 and 2 must not replace it before it is copied.
    bool Prepare(int stdoutFd) {
        return ok_ && ::posix_spawn_file_actions_adddup2(&actions_, stdoutFd, 1) == 0 &&
               ::posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0) == 0 &&
               ::posix_spawn_file_actions_addopen(&actions_, 2, "/dev/null", O_WRONLY, 0) == 0 &&
               ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3) == 0;
    }
    const posix_spawn_file_actions_t* Get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

// A process group of its own: the program and whatever it starts end together when asked,
// and a Ctrl+C on the terminal reaches the tool alone, which then ends the program itself.
class SpawnAttributes {
public:
    SpawnAttributes() { ok_ = ::posix_spawnattr_init(&attributes_) == 0; }
    ~SpawnAttributes() {
        if (ok_) ::posix_spawnattr_destroy(&attributes_);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    bool Prepare() {
        return ok_ && ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETPGROUP) == 0 &&
               ::posix_spawnattr_setpgroup(&attributes_, 0) == 0;
    }
    const posix_spawnattr_t* Get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_{};
    bool ok_ = false;
};

}  // namespace

std::string SystemErrorText(int error) { return std::strerror(error); }

std::string SignalText(int signal) {
    const char* text = ::strsignal(signal);
    return text != nullptr ? text : "signal " + std::to_string(signal);
}

std::optional<ChildProcess> ChildProcess::Spawn(const std::string& program,
                                                const std::vector<std::string>& arguments,
                                                int stdoutFd, int* error) {
    ReapAbandonedChildren();
    // How the program ended decides whether its output may be used, so its status must
    // reach waitpid: an ignored SIGCHLD (inherited from whoever started the tool) would
    // have the system discard it.
    struct sigaction childSignal {};
    if (::sigaction(SIGCHLD, nullptr, &childSignal) == 0 && childSignal.sa_handler == SIG_IGN)
        std::signal(SIGCHLD, SIG_DFL);
    const auto fail = [error](int code) {
        if (error != nullptr) *error = code;
        return std::nullopt;
    };
    SpawnActions actions;
    if (!actions.Prepare(stdoutFd)) return fail(errno != 0 ? errno : ENOMEM);
    SpawnAttributes attributes;
    if (!attributes.Prepare()) return fail(ENOMEM);

    std::vector<std::string> copies(arguments);
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    // glibc reports a failed exec here and reaps the child itself.
    const int r = ::posix_spawn(&pid, program.c_str(), actions.Get(), attributes.Get(), argv.data(), environ);
    if (r != 0) return fail(r);
    // Without a pidfd (an old kernel) the wait falls back to sleeping and polling waitpid.
    // Called directly: this glibc's <sys/pidfd.h> does not declare it for C++.
    UniqueFd pidFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    return ChildProcess(pid, std::move(pidFd));
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidFd_(std::move(other.pidFd_)),
      reaped_(std::exchange(other.reaped_, true)),
      ending_(other.ending_) {}

ChildProcess::~ChildProcess() {
    if (pid_ < 0 || reaped_) return;
    if (!TryReap()) AbandonedChildren().push_back(pid_);
}

bool ChildProcess::TryReap() {
    if (reaped_) return true;
    pid_t r;
    int status = 0;
    do {
        r = ::waitpid(pid_, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    // ECHILD: someone else reaped it; it is gone either way, and how it ended is not known.
    if (r != 0) reaped_ = true;
    if (r == pid_) {
        if (WIFSIGNALED(status)) ending_ = Ending{true, WTERMSIG(status)};
        else ending_ = Ending{false, WEXITSTATUS(status)};
    }
    return reaped_;
}

void ChildProcess::SignalGroup(int signal) {
    // Until it is reaped the program's id (and so its group's) cannot pass to another.
    if (pid_ > 0 && !reaped_) ::kill(-pid_, signal);
}

void ChildProcess::AskToEnd() { SignalGroup(SIGTERM); }

void ChildProcess::EndNow() { SignalGroup(SIGKILL); }

ChildProcess::WaitResult ChildProcess::WaitForExit(int timeoutMs) {
    if (TryReap()) return WaitResult::Ended;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return WaitResult::TimedOut;
        pollfd p{pidFd_.Get(), POLLIN, 0};
        // With no pidfd, poll skips the negative descriptor and only sleeps.
        const int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno != EINTR) return WaitResult::Failed;
        if (TryReap()) return WaitResult::Ended;
        if (r > 0 && pidFd_.Valid()) return WaitResult::Failed;
    }
}
