#pragma once
// A TCP connection to a serial server, made and driven through the system's socket API
// (net_socket_unix.cpp; net_socket_win.cpp through Winsock, its errors given as the errno
// values of the same meaning). This side only ever connects, never listens. Results are
// >= 0, or the negated system error.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One address a name resolved to, in the system's own form.
struct NetAddress {
    int family = 0;
    int socketType = 0;
    int protocol = 0;
    std::vector<std::uint8_t> bytes;  // the socket address itself
    std::string text;                 // numeric: "127.0.0.1", "::1"
};

// Asks the system's resolver and blocks until it answers (net_connect.h waits for it without
// blocking a stop). 0 with the addresses in `found`; -ENOENT when there is no such name,
// -EAGAIN when the name server did not answer, else the negated system error.
int ResolveAddresses(const std::string& host, const std::string& service, std::vector<NetAddress>& found);

class NetSocket {
public:
    NetSocket() = default;
    ~NetSocket();  // closes, never throws
    NetSocket(NetSocket&& other) noexcept;
    NetSocket& operator=(NetSocket&& other) noexcept;
    NetSocket(const NetSocket&) = delete;
    NetSocket& operator=(const NetSocket&) = delete;

    // Starts a connection to one address (net_connect.h tries them in turn): 0 when it is
    // made, 1 when it is under way (wait until writable, then ConnectResult), else -error.
    // The connection sends small writes at once (no Nagle delay) and never blocks.
    int StartConnect(const NetAddress& address);
    // Once writable after StartConnect gave 1: 0 when the connection was made, else -error.
    int ConnectResult();
    void Close() noexcept;
    bool IsOpen() const { return handle_ >= 0; }
    // Whether the system acknowledges each piece received at once. A server that sends a
    // reply in small writes with Nagle's algorithm on holds each piece until the one before
    // is acknowledged, and a delayed acknowledgement comes 40 ms later (200 ms on Windows):
    // longer than a reply's 10 ms quiet gap. Where this is false (Wine's Winsock has no such
    // control), only bytes sent to the server carry an acknowledgement at once.
    bool AcksAtOnce() const { return acksAtOnce_; }

    // Bytes taken by the system, -EAGAIN when its buffer is full.
    long Send(const std::uint8_t* bytes, std::size_t count);
    // Bytes received; 0 when the server has closed the connection, -EAGAIN when none wait.
    long Receive(std::uint8_t* buffer, std::size_t count);
    // Waits up to timeoutMs for input (or a close, or an error) to be there, or for room to
    // send: 1 when there is, 0 when the time ran out (a signal may end it early), else -error.
    int WaitReadable(int timeoutMs);
    int WaitWritable(int timeoutMs);

private:
    std::intptr_t handle_ = -1;  // a descriptor here, a SOCKET under Winsock
    bool acksAtOnce_ = true;
};
