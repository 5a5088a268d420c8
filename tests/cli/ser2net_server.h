/*
 * Runs ser2net for a test: the constructor gives each line a free loopback port, writes one
 * connection per line to ser2net.yaml in the folder, starts ser2net with its output in
 * ser2net.log, and returns only once every port is listening. Url(i) gives the address of line i.
 * Stop, also called by the destructor, ends and reaps the process, so copies are forbidden.
 */
#pragma once
// ser2net, started by a test on 127.0.0.1 in front of pseudo-terminals, with a configuration
// the test writes: an RFC 2217 (telnet) or a raw TCP accepter per line, each on a free port.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace net_test {

// A port on 127.0.0.1 that nothing listens on now.
inline int FreeTcpPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // With sin_port left at zero the kernel picks the port, and getsockname reads it back. Closing
    // the socket frees it, so the port is unused only as of this call.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("no free port");
    ::close(fd);
    return ntohs(address.sin_port);
}

// Whether something listens on 127.0.0.1:port, from the kernel's table (a probe connection
// would make ser2net open the line).
inline bool Listening(int port) {
    std::ifstream table("/proc/net/tcp");
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", static_cast<unsigned>(port));
    for (std::string line; std::getline(table, line);) {
        if (line.find(wanted) == std::string::npos) continue;
        // State 0A means the socket is listening. A matching line in any other state is passed
        // over.
        if (line.find(" 0A ") != std::string::npos) return true;  // TCP_LISTEN
    }
    return false;
}

class Ser2net {
public:
    struct Line {
        std::string device;
        bool rfc2217 = true;
    };

    Ser2net(const std::string& folder, const std::vector<Line>& lines) {
        const std::string config = folder + "/ser2net.yaml";
        std::ofstream out(config);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const int port = FreeTcpPort();
            ports_.push_back(port);
            urls_.push_back(std::string(lines[i].rfc2217 ? "rfc2217" : "socket") + "://127.0.0.1:" +
                            std::to_string(port));
            // Each connection gets its own anchor name, board0, board1 and so on, from the line's
            // index.
            out << "connection: &board" << i << "\n"
                << "  accepter: " << (lines[i].rfc2217 ? "telnet(rfc2217),tcp," : "tcp,") << "127.0.0.1," << port
                << "\n  connector: serialdev," << lines[i].device << ",115200n81,local\n\n";
        }
        out.close();
        // posix_spawnp searches PATH only for the bare name, so the full path is tried first.
        const std::string program = ::access("/usr/sbin/ser2net", X_OK) == 0 ? "/usr/sbin/ser2net" : "ser2net";
        std::vector<std::string> words{program, "-n", "-c", config};
        std::vector<char*> argv;
        // argv points into words, which must outlive the spawn call.
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string log = folder + "/ser2net.log";
        // Output file 1 is opened on the log and truncated, then file 2 is duplicated onto it, so
        // both streams land in the log.
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int r = posix_spawnp(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (r != 0) throw std::runtime_error("cannot start ser2net (scripts/deps.sh installs it)");
        // All ports share one 5-second deadline, checked every 20 ms.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (int port : ports_) {
            while (!Listening(port)) {
                if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("ser2net did not listen");
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    }
    ~Ser2net() { Stop(); }
    Ser2net(const Ser2net&) = delete;
    Ser2net& operator=(const Ser2net&) = delete;

    // at throws std::out_of_range for a line index past the configured lines.
    const std::string& Url(std::size_t line) const { return urls_.at(line); }
    void Stop() {
        // The guard keeps kill off pid -1 and makes a second call, such as from the destructor
        // after Stop, do nothing.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::vector<int> ports_;
    std::vector<std::string> urls_;
};

}  // namespace net_test
