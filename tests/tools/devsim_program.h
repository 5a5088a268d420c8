#pragma once
// The devsim program as a child process, started as an operator starts it beside the tool:
// the path of its line is read from its first line of output, the rest (the summary) once
// it has ended. The target that includes this defines DEVSIM_PROGRAM as the program's path.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace devsim_test {

class DevsimProcess {
public:
    explicit DevsimProcess(std::vector<std::string> arguments) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        output_ = out[0];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        arguments.insert(arguments.begin(), DEVSIM_PROGRAM);
        std::vector<char*> argv;
        for (std::string& word : arguments) argv.push_back(word.data());
        argv.push_back(nullptr);
        const int spawned = posix_spawn(&pid_, DEVSIM_PROGRAM, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (spawned != 0) {
            close(output_);
            throw std::runtime_error("cannot start " DEVSIM_PROGRAM);
        }
        ReadUntil([this] { return text_.find('\n') != std::string::npos; }, std::chrono::seconds(5));
        const std::string prefix = "devsim: port ";
        if (text_.rfind(prefix, 0) != 0) throw std::runtime_error("devsim said: " + text_);
        port_ = text_.substr(prefix.size(), text_.find('\n') - prefix.size());
    }
    ~DevsimProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        close(output_);
    }
    DevsimProcess(const DevsimProcess&) = delete;
    DevsimProcess& operator=(const DevsimProcess&) = delete;

    const std::string& PortPath() const { return port_; }

    // Waits for the program to end by itself; returns all it printed. The exit status is -1
    // when it did not end normally within `timeout` (it is then ended with SIGTERM).
    std::string Finish(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        ReadUntil([] { return false; }, timeout);
        int status = 0;
        if (!ended_) kill(pid_, SIGTERM);
        waitpid(pid_, &status, 0);
        pid_ = 0;
        exitStatus_ = ended_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return text_;
    }
    int ExitStatus() const { return exitStatus_; }

    // Ends a program that serves until it is stopped, as an operator does with Ctrl+C, and
    // returns all it printed, the summary it prints on the way out included.
    std::string Stop(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        kill(pid_, SIGTERM);
        return Finish(timeout);
    }

    // The processor time the running program has used so far, its threads' user and system
    // time together, as the kernel counts it (in clock ticks, 10 ms on Linux).
    std::chrono::milliseconds ProcessorTime() const {
        std::ifstream file("/proc/" + std::to_string(pid_) + "/stat");
        const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The program's name in parentheses may hold spaces: the fields are counted after it.
        const auto nameEnd = stat.rfind(')');
        if (nameEnd == std::string::npos) throw std::runtime_error("no /proc stat for devsim");
        std::istringstream fields(stat.substr(nameEnd + 2));
        std::string skipped;
        for (int field = 3; field < 14; ++field) fields >> skipped;  // state .. cmajflt
        long long userTicks = 0;
        long long systemTicks = 0;
        fields >> userTicks >> systemTicks;
        const long ticksPerSecond = sysconf(_SC_CLK_TCK);
        return std::chrono::milliseconds((userTicks + systemTicks) * 1000 / ticksPerSecond);
    }

private:
    // Reads output until `enough` holds, the program closes its output, or `timeout` passes.
    template <typename Enough>
    void ReadUntil(Enough enough, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!enough()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return;
            pollfd p{output_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return;
            char chunk[512];
            const ssize_t n = read(output_, chunk, sizeof chunk);
            if (n <= 0) {
                ended_ = true;  // its output closes as it exits
                return;
            }
            text_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    pid_t pid_ = 0;
    int output_ = -1;
    std::string text_;
    std::string port_;
    int exitStatus_ = -1;
    bool ended_ = false;
};

}  // namespace devsim_test
