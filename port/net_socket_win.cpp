// The Windows build has no network ports yet: every connection is refused with ENOSYS, which
// the advice turns into a line saying so. The rest of the network port is the same on both
// systems; a Winsock connection fills this file in.
#include <cerrno>

#include "port/net_socket.h"

NetSocket::~NetSocket() = default;
NetSocket::NetSocket(NetSocket&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
NetSocket& NetSocket::operator=(NetSocket&& other) noexcept {
    handle_ = other.handle_;
    other.handle_ = -1;
    return *this;
}

int ResolveAddresses(const std::string& host, const std::string& service, std::vector<NetAddress>& found) {
    (void)host;
    (void)service;
    (void)found;
    return -ENOSYS;
}

int NetSocket::StartConnect(const NetAddress& address) {
    (void)address;
    return -ENOSYS;
}

int NetSocket::ConnectResult() { return -ENOSYS; }

void NetSocket::Close() noexcept { handle_ = -1; }
long NetSocket::Send(const std::uint8_t* bytes, std::size_t count) {
    (void)bytes;
    (void)count;
    return -ENOSYS;
}
long NetSocket::Receive(std::uint8_t* buffer, std::size_t count) {
    (void)buffer;
    (void)count;
    return -ENOSYS;
}
int NetSocket::WaitReadable(int timeoutMs) {
    (void)timeoutMs;
    return -ENOSYS;
}
int NetSocket::WaitWritable(int timeoutMs) {
    (void)timeoutMs;
    return -ENOSYS;
}
