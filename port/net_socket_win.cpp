// The Winsock form of the connection. Winsock reports its own error numbers (WSAE...); they
// are given back as the C runtime's errno values of the same meaning, so that the network
// port and its advice read them as they do on Linux.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <utility>

#include "port/net_socket.h"

namespace {

// Winsock is started once, on the first connection, and stays for the process's life.
int StartWinsock() {
    struct Started {
        int error = 0;
        Started() {
            WSADATA data{};
            error = ::WSAStartup(MAKEWORD(2, 2), &data);
        }
        ~Started() {
            if (error == 0) ::WSACleanup();
        }
        Started(const Started&) = delete;
        Started& operator=(const Started&) = delete;
    };
    static const Started started;
    return started.error;
}

// A Winsock error as errno; one with no counterpart keeps its own number (10000 and above,
// clear of every errno value).
int ErrnoOf(int wsaError) {
    switch (wsaError) {
        case WSAEWOULDBLOCK: return EAGAIN;
        case WSAEINTR: return EINTR;
        case WSAEBADF:
        case WSAENOTSOCK: return EBADF;
        case WSAEINVAL: return EINVAL;
        case WSAEACCES: return EACCES;
        case WSAECONNREFUSED: return ECONNREFUSED;
        case WSAETIMEDOUT: return ETIMEDOUT;
        case WSAENETUNREACH: return ENETUNREACH;
        case WSAEHOSTUNREACH:
        case WSAEHOSTDOWN: return EHOSTUNREACH;
        case WSAENETDOWN: return ENETDOWN;
        case WSAECONNRESET:
        case WSAENETRESET: return ECONNRESET;
        case WSAECONNABORTED: return ECONNABORTED;
        case WSAESHUTDOWN: return EPIPE;
        case WSAENOBUFS: return ENOBUFS;
        case WSAEADDRNOTAVAIL: return EADDRNOTAVAIL;
        case WSAEAFNOSUPPORT: return EAFNOSUPPORT;
        default: return wsaError;
    }
}

int LastError() { return -ErrnoOf(::WSAGetLastError()); }

SOCKET AsSocket(std::intptr_t handle) { return static_cast<SOCKET>(handle); }

enum class Watch { Read, Write };

// select on one socket: 1 when it is ready, 0 when the time ran out, else -errno. A connect
// that failed shows in the exception set, not as writable, so a wait for room ends on it too
// (ConnectResult then reads the failure).
int Wait(SOCKET socket, Watch watch, int timeoutMs) {
    fd_set ready;
    fd_set failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(socket, &ready);
    FD_SET(socket, &failed);
    timeval limit{};
    limit.tv_sec = timeoutMs / 1000;
    limit.tv_usec = (timeoutMs % 1000) * 1000;
    const int r = watch == Watch::Read ? ::select(0, &ready, nullptr, &failed, &limit)
                                       : ::select(0, nullptr, &ready, &failed, &limit);
    if (r == SOCKET_ERROR) return LastError();
    return r > 0 ? 1 : 0;
}

// Not inherited by the programs this one starts (the board workers, the converter).
SOCKET NewSocket(const NetAddress& address) {
    SOCKET s = ::WSASocketW(address.family, address.socketType, address.protocol, nullptr, 0,
                            WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s != INVALID_SOCKET || ::WSAGetLastError() != WSAEINVAL) return s;
    // Before Windows 7 SP1 the flag is unknown: clear the inheritance afterwards.
    s = ::WSASocketW(address.family, address.socketType, address.protocol, nullptr, 0, WSA_FLAG_OVERLAPPED);
    if (s != INVALID_SOCKET) ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    return s;
}

// Has the system acknowledge every segment at once rather than every second one or after
// 200 ms (Windows 8 and later); false where the call is unknown, as under Wine.
bool AckEachSegment(SOCKET socket) {
    // SIO_TCP_SET_ACK_FREQUENCY, which mingw-w64's headers do not name.
    constexpr DWORD kSetAckFrequency = _WSAIOW(IOC_VENDOR, 23);
    DWORD frequency = 1;
    DWORD returned = 0;
    return ::WSAIoctl(socket, kSetAckFrequency, &frequency, sizeof frequency, nullptr, 0, &returned, nullptr,
                      nullptr) == 0;
}

}  // namespace

NetSocket::~NetSocket() { Close(); }

NetSocket::NetSocket(NetSocket&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), acksAtOnce_(other.acksAtOnce_) {}

NetSocket& NetSocket::operator=(NetSocket&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, -1);
        acksAtOnce_ = other.acksAtOnce_;
    }
    return *this;
}

void NetSocket::Close() noexcept {
    if (handle_ >= 0) ::closesocket(AsSocket(std::exchange(handle_, -1)));
}

int ResolveAddresses(const std::string& host, const std::string& service, std::vector<NetAddress>& found) {
    if (const int error = StartWinsock(); error != 0) return -ErrnoOf(error);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // No AI_ADDRCONFIG: Windows counts no loopback address as configured, so a machine whose
    // network is down would not even resolve 127.0.0.1.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const int resolved = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (resolved == EAI_MEMORY) return -ENOMEM;
    if (resolved == EAI_AGAIN) return -EAGAIN;
    if (resolved != 0) return -ENOENT;
    found.clear();
    for (const addrinfo* a = list; a != nullptr; a = a->ai_next) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(a->ai_addr);
        char text[NI_MAXHOST] = "";
        ::getnameinfo(a->ai_addr, static_cast<socklen_t>(a->ai_addrlen), text, sizeof text, nullptr, 0,
                      NI_NUMERICHOST);
        found.push_back({a->ai_family, a->ai_socktype, a->ai_protocol, {bytes, bytes + a->ai_addrlen}, text});
    }
    ::freeaddrinfo(list);
    return found.empty() ? -ENOENT : 0;
}

int NetSocket::StartConnect(const NetAddress& address) {
    Close();
    if (const int error = StartWinsock(); error != 0) return -ErrnoOf(error);
    const SOCKET s = NewSocket(address);
    if (s == INVALID_SOCKET) return LastError();
    handle_ = static_cast<std::intptr_t>(s);
    u_long nonBlocking = 1;
    // FIONBIO is an unsigned code that the header's int-typed call takes as it is.
    if (::ioctlsocket(s, static_cast<long>(static_cast<std::int32_t>(FIONBIO)), &nonBlocking) != 0) {
        const int error = LastError();
        Close();
        return error;
    }
    const BOOL on = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    acksAtOnce_ = AckEachSegment(s);
    if (::connect(s, reinterpret_cast<const sockaddr*>(address.bytes.data()), static_cast<int>(address.bytes.size())) == 0)
        return 0;
    if (::WSAGetLastError() == WSAEWOULDBLOCK) return 1;
    const int error = LastError();
    Close();
    return error;
}

int NetSocket::ConnectResult() {
    if (handle_ < 0) return -EBADF;
    int error = 0;
    int size = sizeof error;
    const int result = ::getsockopt(AsSocket(handle_), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0
                           ? LastError()
                           : -ErrnoOf(error);
    if (result != 0) Close();
    return result;
}

long NetSocket::Send(const std::uint8_t* bytes, std::size_t count) {
    if (handle_ < 0) return -EBADF;
    const int size = count > INT_MAX ? INT_MAX : static_cast<int>(count);
    const int n = ::send(AsSocket(handle_), reinterpret_cast<const char*>(bytes), size, 0);
    return n >= 0 ? n : LastError();
}

long NetSocket::Receive(std::uint8_t* buffer, std::size_t count) {
    if (handle_ < 0) return -EBADF;
    const int size = count > INT_MAX ? INT_MAX : static_cast<int>(count);
    const int n = ::recv(AsSocket(handle_), reinterpret_cast<char*>(buffer), size, 0);
    return n >= 0 ? n : LastError();
}

int NetSocket::WaitReadable(int timeoutMs) {
    if (handle_ < 0) return -EBADF;
    return Wait(AsSocket(handle_), Watch::Read, timeoutMs);
}

int NetSocket::WaitWritable(int timeoutMs) {
    if (handle_ < 0) return -EBADF;
    return Wait(AsSocket(handle_), Watch::Write, timeoutMs);
}
