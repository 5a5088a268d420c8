#pragma once
// devsim as a network serial server: one simulated board behind a TCP port, reached as
// "rfc2217://HOST:PORT" (Telnet with the COM-PORT-OPTION: the line's rate and framing are
// confirmed as asked, DTR and RTS are set as the client asks, PURGE-DATA is answered, 0xFF
// bytes are doubled) or as "socket://HOST:PORT" (the line's bytes only). One client at a time;
// a second is told "Port already in use" and closed, as serial servers do. Its modem lines
// (SetModemState) are told to a client that sets SET-MODEMSTATE-MASK, at once and then at
// every change (NOTIFY-MODEMSTATE).
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "tools/devsim/reset_gate.h"

namespace devsim {

struct ServerOptions {
    bool rfc2217 = true;
    std::string host = "127.0.0.1";
    std::string port;               // digits; "0" lets the system choose
    bool allowRemote = false;       // listen on an address other than loopback
    std::optional<std::chrono::milliseconds> needsReset;  // the bootloader's window after an edge
    ResetLine resetLine = ResetLine::Either;
};

// What the server has seen; read while it serves.
struct ServerRecords {
    std::size_t connections = 0;
    std::size_t edges = 0;          // changes of the wired reset line
    std::size_t ignoredBytes = 0;   // line bytes that came outside the bootloader's window
    std::size_t controlRequests = 0;  // SET-CONTROL commands that set DTR or RTS
};

class SerialServer {
public:
    // Listens at once; raises std::runtime_error when it cannot (a non-loopback address without
    // allowRemote, an address in use). `deviceFd` is the line's far side (a socket pair's end
    // whose other end the DeviceSimulator serves); the server does not own it.
    SerialServer(const ServerOptions& options, int deviceFd);
    ~SerialServer();  // stops
    SerialServer(const SerialServer&) = delete;
    SerialServer& operator=(const SerialServer&) = delete;

    // "rfc2217://127.0.0.1:40123", with the port the system gave.
    std::string Url() const { return url_; }
    void Start();
    void Stop();
    ServerRecords Records() const;
    // The modem lines the board's side shows now (RFC 2217 NOTIFY-MODEMSTATE bits: CTS 0x10,
    // DSR 0x20, RI 0x40, CD 0x80); a client that asked for them is told at once.
    void SetModemState(std::uint8_t lines);

private:
    void Run();
    void Serve(int client);

    ServerOptions options_;
    int deviceFd_;
    int listenFd_ = -1;
    std::string url_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint8_t> modemState_{0};
    int wake_[2] = {-1, -1};  // a change of the modem lines wakes the serving loop
    std::thread thread_;
    mutable std::mutex mutex_;
    ServerRecords records_;
    ResetGate gate_;
};

}  // namespace devsim
