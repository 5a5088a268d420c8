#include "port/net_socket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <utility>

namespace {

int MsLeft(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() <= 0 ? 0 : static_cast<int>(left.count());
}

int Wait(std::intptr_t handle, short events, int timeoutMs) {
    pollfd watched{static_cast<int>(handle), events, 0};
    const int r = ::poll(&watched, 1, timeoutMs);
    if (r < 0) return errno == EINTR ? 0 : -errno;
    return r;
}

// One address: a non-blocking connect, waited for until the deadline.
int ConnectOne(const addrinfo& address, std::chrono::steady_clock::time_point deadline, int& fd) {
    fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0) return -errno;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) return 0;
    if (errno != EINPROGRESS) return -errno;
    for (;;) {
        const int left = MsLeft(deadline);
        if (left == 0) return -ETIMEDOUT;
        const int r = Wait(fd, POLLOUT, left);
        if (r < 0) return r;
        if (r > 0) break;
    }
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return -errno;
    return -error;
}

}  // namespace

NetSocket::~NetSocket() { Close(); }

NetSocket::NetSocket(NetSocket&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

NetSocket& NetSocket::operator=(NetSocket&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

void NetSocket::Close() noexcept {
    if (handle_ >= 0) ::close(static_cast<int>(std::exchange(handle_, -1)));
}

int NetSocket::Connect(const std::string& host, const std::string& service, int timeoutMs) {
    Close();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    const int resolved = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (resolved == EAI_SYSTEM) return -errno;
    if (resolved == EAI_MEMORY) return -ENOMEM;
    if (resolved != 0) return -ENOENT;
    int result = -ENOENT;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        int fd = -1;
        result = ConnectOne(*a, deadline, fd);
        if (result == 0) {
            handle_ = fd;
            break;
        }
        if (fd >= 0) ::close(fd);
        if (result == -ETIMEDOUT) break;
    }
    ::freeaddrinfo(found);
    return result;
}

long NetSocket::Send(const std::uint8_t* bytes, std::size_t count) {
    if (handle_ < 0) return -EBADF;
    for (;;) {
        // A server that has gone must end the write with an error, not the program with SIGPIPE.
        const ssize_t n = ::send(static_cast<int>(handle_), bytes, count, MSG_NOSIGNAL);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        return errno == EWOULDBLOCK ? -EAGAIN : -errno;
    }
}

long NetSocket::Receive(std::uint8_t* buffer, std::size_t count) {
    if (handle_ < 0) return -EBADF;
    for (;;) {
        const ssize_t n = ::recv(static_cast<int>(handle_), buffer, count, 0);
        if (n > 0) {
            // Acknowledge at once, every time (the kernel drops back to delayed acknowledgements):
            // a server that sends two small writes in a row with Nagle's algorithm on (ser2net's
            // answer to a purge, then the device's reply) holds the second until the first is
            // acknowledged, which a delayed acknowledgement puts off by up to 40 ms a block.
            const int on = 1;
            ::setsockopt(static_cast<int>(handle_), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
        }
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        return errno == EWOULDBLOCK ? -EAGAIN : -errno;
    }
}

int NetSocket::WaitReadable(int timeoutMs) {
    if (handle_ < 0) return -EBADF;
    return Wait(handle_, POLLIN, timeoutMs);
}

int NetSocket::WaitWritable(int timeoutMs) {
    if (handle_ < 0) return -EBADF;
    return Wait(handle_, POLLOUT, timeoutMs);
}
