#pragma once
// A TCP connection to a serial server, made and driven through the system's socket API
// (net_socket_unix.cpp; net_socket_win.cpp through Winsock, its errors given as the errno
// values of the same meaning). This side only ever connects, never listens. Results are
// >= 0, or the negated system error.
#include <cstddef>
#include <cstdint>
#include <string>

class NetSocket {
public:
    NetSocket() = default;
    ~NetSocket();  // closes, never throws
    NetSocket(NetSocket&& other) noexcept;
    NetSocket& operator=(NetSocket&& other) noexcept;
    NetSocket(const NetSocket&) = delete;
    NetSocket& operator=(const NetSocket&) = delete;

    // Resolves host and tries each of its addresses until one takes the connection, all
    // within timeoutMs. 0 on success; -ENOENT when the name does not resolve, -ETIMEDOUT when
    // the time ran out, else the last address's error (-ECONNREFUSED, -ENETUNREACH, ...).
    // The connection sends small writes at once (no Nagle delay) and never blocks.
    int Connect(const std::string& host, const std::string& service, int timeoutMs);
    void Close() noexcept;
    bool IsOpen() const { return handle_ >= 0; }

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
};
