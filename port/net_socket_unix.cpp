/*
 * Drives a non-blocking TCP socket through POSIX calls. ResolveAddresses gives the candidate
 * addresses, and StartConnect opens one of them. When StartConnect returns 1, WaitWritable and
 * then ConnectResult finish the connection; after that, Send and Receive move bytes. Every call
 * returns a negated errno, and -EBADF while no descriptor is held. handle_ is -1 when closed;
 * acksAtOnce_ is never set here, so it keeps its default.
 */
#include "port/net_socket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace {

int Wait(std::intptr_t handle, short events, int timeoutMs) {
    pollfd watched{static_cast<int>(handle), events, 0};
    const int r = ::poll(&watched, 1, timeoutMs);
    // An interrupting signal counts as a timeout (0) rather than an error. With one descriptor
    // watched, the result is only 1 or 0.
    if (r < 0) return errno == EINTR ? 0 : -errno;
    return r;
}

}  // namespace

NetSocket::~NetSocket() { Close(); }

// Leaves the source at -1 so its destructor cannot close the descriptor now owned here.
NetSocket::NetSocket(NetSocket&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

NetSocket& NetSocket::operator=(NetSocket&& other) noexcept {
    // Without this check, moving an object onto itself would close its own descriptor.
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

void NetSocket::Close() noexcept {
    // handle_ becomes -1 before close runs, so a second Close does nothing.
    if (handle_ >= 0) ::close(static_cast<int>(std::exchange(handle_, -1)));
}

int ResolveAddresses(const std::string& host, const std::string& service, std::vector<NetAddress>& found) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The service must be digits and is never looked up by name. Only address families configured
    // on this machine are returned.
    hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
    addrinfo* list = nullptr;
    const int resolved = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    // Only EAI_SYSTEM leaves its cause in errno; every resolver failure not tested here becomes
    // -ENOENT.
    if (resolved == EAI_SYSTEM) return -errno;
    if (resolved == EAI_MEMORY) return -ENOMEM;
    if (resolved == EAI_AGAIN) return -EAGAIN;
    if (resolved != 0) return -ENOENT;
    // found is cleared only on success, so a failed lookup leaves it as it was.
    found.clear();
    for (const addrinfo* a = list; a != nullptr; a = a->ai_next) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(a->ai_addr);
        char text[NI_MAXHOST] = "";
        ::getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST);
        found.push_back({a->ai_family, a->ai_socktype, a->ai_protocol, {bytes, bytes + a->ai_addrlen}, text});
    }
    ::freeaddrinfo(list);
    return found.empty() ? -ENOENT : 0;
}

int NetSocket::StartConnect(const NetAddress& address) {
    // Closing first lets the caller try the next address on the same object without leaking the
    // previous descriptor.
    Close();
    const int fd = ::socket(address.family, address.socketType | SOCK_NONBLOCK | SOCK_CLOEXEC, address.protocol);
    if (fd < 0) return -errno;
    handle_ = fd;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(address.bytes.data()),
                  static_cast<socklen_t>(address.bytes.size())) == 0)
        return 0;
    // A non-blocking connect normally reports EINPROGRESS. The descriptor then stays open for the
    // wait and ConnectResult, while any other error closes it.
    if (errno == EINPROGRESS) return 1;
    const int error = errno;
    Close();
    return -error;
}

int NetSocket::ConnectResult() {
    if (handle_ < 0) return -EBADF;
    int error = 0;
    socklen_t size = sizeof error;
    // SO_ERROR holds the connect's deferred outcome. A failure closes the socket, so IsOpen turns
    // false.
    if (::getsockopt(static_cast<int>(handle_), SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    if (error != 0) Close();
    return -error;
}

long NetSocket::Send(const std::uint8_t* bytes, std::size_t count) {
    if (handle_ < 0) return -EBADF;
    for (;;) {
        // A server that has gone must end the write with an error, not the program with SIGPIPE.
        const ssize_t n = ::send(static_cast<int>(handle_), bytes, count, MSG_NOSIGNAL);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        // EWOULDBLOCK and EAGAIN need not be equal on every system, so both are reported as
        // -EAGAIN.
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
        // A zero-byte read means the server closed the connection, and it is passed on as 0.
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
