#pragma once
// A PostgreSQL server of the test's own: initdb and pg_ctl in a temporary folder, listening on
// 127.0.0.1 at a free port, with password log-in over TCP; stopped and removed on every way
// out. initdb refuses to run as root: as root the server's commands run as `postgres`.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace station_test {

inline constexpr const char* kPostgresBin = "/usr/lib/postgresql/15/bin";
inline constexpr const char* kStationPassword = "Line3-Station-pw-7q";

// A port nobody listens on now.
inline int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no free port");
    const int port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

class PostgresServer {
public:
    PostgresServer() : port_(FreePort()) {
        char name[] = "/tmp/m256-postgres-XXXXXX";
        if (::mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp");
        folder_ = name;
        std::ofstream(folder_ + "/admin-password") << "admin-pw-for-tests\n";
        if (::geteuid() == 0) Shell("chown -R postgres '" + folder_ + "'");
        As("'" + std::string(kPostgresBin) + "/initdb' -D '" + folder_ + "/data' -U m256admin --auth-local=trust " +
           "--auth-host=scram-sha-256 --pwfile='" + folder_ + "/admin-password' > '" + folder_ + "/initdb.log' 2>&1");
        Start();
        Admin("postgres", "CREATE ROLE station LOGIN PASSWORD '" + std::string(kStationPassword) + "'");
        Admin("postgres", "CREATE DATABASE factory OWNER station");
    }
    ~PostgresServer() {
        Stop();
        Shell("rm -rf '" + folder_ + "'");
    }
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    int Port() const { return port_; }
    const std::string& Folder() const { return folder_; }

    // What a station's administrator writes, password and all.
    std::string Connection(const std::string& database = "factory",
                           const std::string& password = kStationPassword) const {
        return "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=" + std::to_string(port_) + ";Database=" + database +
               ";UID=station;PWD=" + password + ";";
    }

    void Start() {
        As("'" + std::string(kPostgresBin) + "/pg_ctl' -D '" + folder_ + "/data' -w -l '" + folder_ +
           "/server.log' -o \"-p " + std::to_string(port_) + " -k '" + folder_ +
           "' -c listen_addresses=127.0.0.1\" start > /dev/null");
        running_ = true;
    }
    // A crash: no checkpoint, no goodbye to the clients.
    void Stop() {
        if (!running_) return;
        As("'" + std::string(kPostgresBin) + "/pg_ctl' -D '" + folder_ + "/data' -m immediate stop > /dev/null 2>&1",
           false);
        running_ = false;
    }

    // Runs SQL as the administrator through the server's Unix socket; returns psql's output
    // (unaligned, no headings).
    std::string Admin(const std::string& database, const std::string& sql) const {
        const std::string out = folder_ + "/psql.out";
        As("psql -X -q -A -t -v ON_ERROR_STOP=1 -h '" + folder_ + "' -p " + std::to_string(port_) + " -U m256admin -d " +
           database + " -c \"" + sql + "\" > '" + out + "' 2>&1");
        std::ifstream in(out);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The same command line, for a psql the test runs in the background itself.
    std::string AdminCommand(const std::string& database, const std::string& sql) const {
        return AsText("psql -X -q -h '" + folder_ + "' -p " + std::to_string(port_) + " -U m256admin -d " + database +
                      " -c \"" + sql + "\" > /dev/null 2>&1");
    }

private:
    static void Shell(const std::string& command, bool check = true) {
        if (std::system(command.c_str()) != 0 && check) throw std::runtime_error("failed: " + command);
    }
    static std::string AsText(const std::string& command) {
        if (::geteuid() != 0) return command;
        std::string quoted;
        for (char c : command) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return "su postgres -s /bin/sh -c '" + quoted + "'";
    }
    static void As(const std::string& command, bool check = true) { Shell(AsText(command), check); }

    int port_;
    std::string folder_;
    bool running_ = false;
};

}  // namespace station_test
