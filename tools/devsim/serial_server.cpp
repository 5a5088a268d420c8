/*
 * Exposes the device's descriptor over TCP, either as a raw socket or as an RFC 2217 Telnet COM
 * port. The constructor binds a listening socket and builds the URL for clients. Start() runs
 * Run() on a thread that serves one client at a time through Serve(). Serve() polls the client,
 * the device, the listener and a wake pipe. It passes device output to the client, and client
 * bytes through the reset gate to the device. The gate and the records are shared with other
 * threads under mutex_.
 */
#include "tools/devsim/serial_server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <optional>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "port/telnet_codec.h"

namespace devsim {

namespace {

using Bytes = std::vector<std::uint8_t>;

// How long one poll lasts, so that Stop() is prompt.
constexpr int kPollMs = 50;

bool Loopback(const sockaddr* address) {
    if (address->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(address);
        return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
    }
    if (address->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
        return IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
    }
    return false;
}

// Sends everything or gives up silently; MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
void SendAll(int fd, const Bytes& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the client has gone; its read tells the loop
        at += static_cast<std::size_t>(n);
    }
}

// On EAGAIN it waits up to kPollMs for room and tries again. It keeps going until every byte is
// written, or a write fails with another error or writes nothing.
void WriteAll(int fd, const std::uint8_t* bytes, std::size_t count) {
    std::size_t at = 0;
    while (at < count) {
        const ssize_t n = ::write(fd, bytes + at, count - at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, kPollMs);
            continue;
        }
        if (n <= 0) return;
        at += static_cast<std::size_t>(n);
    }
}

// One client's Telnet state and the line as it has set it.
struct Session {
    telnet::Decoder decoder;
    // These record which options the server has already agreed to, per option byte, so a repeated
    // WILL or DO is not answered again and negotiation cannot loop.
    bool saidDo[256] = {};
    bool saidWill[256] = {};
    // These are the line settings as the client last set them; they are only echoed back and do
    // not change how bytes pass.
    std::uint32_t baud = 115200;
    std::uint8_t dataSize = 8, parity = 1, stopSize = 1, flow = 1;
    std::optional<std::uint8_t> modemMask;  // set by the client's SET-MODEMSTATE-MASK
    std::uint8_t modemTold = 0;             // the lines as last told
};

// NOTIFY-MODEMSTATE's change bits: delta CTS 0x01, delta DSR 0x02, RI's trailing edge 0x04,
// delta CD 0x08, beside the lines themselves.
std::uint8_t WithChanges(std::uint8_t before, std::uint8_t now) {
    // The lines sit in the high nibble. For example, before 0x30 and now 0x10 give changed 0x20,
    // hence delta 0x02 and a result of 0x12.
    const auto changed = static_cast<std::uint8_t>(before ^ now);
    std::uint8_t deltas = 0;
    if (changed & 0x10) deltas |= 0x01;
    if (changed & 0x20) deltas |= 0x02;
    if ((before & 0x40) != 0 && (now & 0x40) == 0) deltas |= 0x04;
    if (changed & 0x80) deltas |= 0x08;
    return static_cast<std::uint8_t>(now | deltas);
}

// Only binary, suppress-go-ahead and the COM port option are ever agreed to; all others are
// refused.
bool Acceptable(std::uint8_t option) {
    return option == telnet::kOptionBinary || option == telnet::kOptionSuppressGoAhead ||
           option == telnet::kOptionComPort;
}

}  // namespace

SerialServer::SerialServer(const ServerOptions& options, int deviceFd)
    : options_(options), deviceFd_(deviceFd) {
    // The wake pipe lets SetModemState(), called from another thread, cut the client loop's poll
    // short.
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("cannot make the server's wake pipe");
    // Without needsReset, the default gate keeps the bootloader always listening.
    if (options_.needsReset) gate_ = ResetGate(*options_.needsReset, options_.resetLine);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(options_.host.c_str(), options_.port.c_str(), &hints, &found) != 0 || found == nullptr)
        throw std::runtime_error("cannot resolve " + options_.host + ":" + options_.port);
    std::string failure = "no address";
    // Takes the first address that binds and listens; the failure text keeps the reason of the
    // last one that did not.
    for (addrinfo* a = found; a != nullptr && listenFd_ < 0; a = a->ai_next) {
        // Without allowRemote, an address that is not loopback is skipped and never bound.
        if (!options_.allowRemote && !Loopback(a->ai_addr)) {
            failure = options_.host + " is not a loopback address (--allow-remote listens on others)";
            continue;
        }
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        // SO_REUSEADDR lets a restarted simulator bind a port still in TIME_WAIT.
        const int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 4) != 0) {
            failure = std::string("cannot listen: ") + std::strerror(errno);
            ::close(fd);
            continue;
        }
        listenFd_ = fd;
    }
    ::freeaddrinfo(found);
    if (listenFd_ < 0) throw std::runtime_error(failure);
    // The bound address comes from the kernel, so a port of 0 in the options shows as the port
    // actually chosen.
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &size);
    char host[INET6_ADDRSTRLEN] = {};
    int port = 0;
    if (bound.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&bound);
        ::inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
        port = ntohs(in6->sin6_port);
    } else {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&bound);
        ::inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
        port = ntohs(in->sin_port);
    }
    url_ = options_.rfc2217 ? "rfc2217://" : "socket://";
    if (bound.ss_family == AF_INET6) url_ += '[';
    url_ += host;
    if (bound.ss_family == AF_INET6) url_ += ']';
    url_ += ':';
    url_ += std::to_string(port);
}

SerialServer::~SerialServer() {
    // Stop() joins the thread first, so no loop is still polling the descriptors closed below.
    Stop();
    if (listenFd_ >= 0) ::close(listenFd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void SerialServer::SetModemState(std::uint8_t lines) {
    // One byte on the wake pipe is enough: the loop drains the pipe and compares the lines with
    // what it last told the client.
    modemState_ = lines;
    const std::uint8_t byte = 1;
    (void)!::write(wake_[1], &byte, 1);
}

void SerialServer::Start() {
    thread_ = std::thread([this] { Run(); });
}

void SerialServer::Stop() {
    // Both loops test stop_ on every pass, and each poll lasts at most kPollMs.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

ServerRecords SerialServer::Records() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy taken under the lock, so the caller gets a consistent snapshot while the
    // server keeps counting.
    return records_;
}

void SerialServer::Run() {
    while (!stop_) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) <= 0) continue;
        const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        const int yes = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            ++records_.connections;
            // Each client starts with the board back in its application, so a reset window opened
            // for an earlier client does not carry over.
            gate_.NewConnection();
        }
        // Serve() returns only when the client leaves or Stop() is called; only then is the next
        // connection accepted here.
        Serve(client);
        ::close(client);
    }
}

void SerialServer::Serve(int client) {
    Session s;
    const auto answer = [&](const Bytes& parameters) {
        SendAll(client, telnet::Subnegotiation(telnet::kOptionComPort, parameters));
    };
    const auto say = [&](std::uint8_t verb, std::uint8_t option) {
        SendAll(client, Bytes{telnet::kIac, verb, option});
    };
    // Line changes go through the gate under the lock, because Records() reads the counters from
    // another thread.
    const auto setLine = [&](bool dtr, bool on) {
        const std::lock_guard<std::mutex> lock(mutex_);
        gate_.SetLine(dtr, on, std::chrono::steady_clock::now());
        records_.edges = gate_.Edges();
        ++records_.controlRequests;
    };
    const auto lineState = [&](bool dtr) {
        const std::lock_guard<std::mutex> lock(mutex_);
        return dtr ? gate_.Dtr() : gate_.Rts();
    };
    const auto control = [&](std::uint8_t value) -> std::uint8_t {
        switch (value) {
            // Values 1 to 3 are stored in flow and echoed, and the ask value returns what is
            // stored. Break is always reported off.
            case telnet::kControlAskFlow: return s.flow;
            case 1: case 2: case 3: s.flow = value; return value;
            case telnet::kControlAskBreak: return telnet::kControlBreakOff;
            case telnet::kControlAskDtr: return lineState(true) ? telnet::kControlDtrOn : telnet::kControlDtrOff;
            // A DTR or RTS change counts as an edge only when it toggles a line the gate has wired
            // to reset; either way the request is confirmed with the value given.
            case telnet::kControlDtrOn: case telnet::kControlDtrOff: setLine(true, value == telnet::kControlDtrOn); return value;
            case telnet::kControlAskRts: return lineState(false) ? telnet::kControlRtsOn : telnet::kControlRtsOff;
            case telnet::kControlRtsOn: case telnet::kControlRtsOff: setLine(false, value == telnet::kControlRtsOn); return value;
            default: return value;
        }
    };
    const auto comPort = [&](const Bytes& p) {
        if (p.empty()) return;
        const std::uint8_t command = p[0];
        // Each answer's command byte is the client's command plus kComAnswerOffset.
        const auto reply = static_cast<std::uint8_t>(command + telnet::kComAnswerOffset);
        switch (command) {
            case telnet::kComSignature: {
                // One byte at a time: GCC 12 takes an insert into a short vector for a write
                // past its end (a false -Warray-bounds in release builds).
                Bytes text;
                text.push_back(reply);
                for (const char c : std::string_view("devsim")) text.push_back(static_cast<std::uint8_t>(c));
                answer(text);
                return;
            }
            case telnet::kComSetBaudRate: {
                // The rate is four bytes, big-endian: 00 01 C2 00 is 115200. A rate of 0 only
                // asks, and the reply carries the rate in force.
                if (p.size() >= 5) {
                    const std::uint32_t rate = std::uint32_t{p[1]} << 24 | std::uint32_t{p[2]} << 16 |
                                               std::uint32_t{p[3]} << 8 | p[4];
                    if (rate != 0) s.baud = rate;
                }
                answer({reply, static_cast<std::uint8_t>(s.baud >> 24), static_cast<std::uint8_t>(s.baud >> 16),
                        static_cast<std::uint8_t>(s.baud >> 8), static_cast<std::uint8_t>(s.baud)});
                return;
            }
            case telnet::kComSetDataSize:
            case telnet::kComSetParity:
            case telnet::kComSetStopSize: {
                std::uint8_t* field = &s.stopSize;
                if (command == telnet::kComSetDataSize) field = &s.dataSize;
                if (command == telnet::kComSetParity) field = &s.parity;
                if (p.size() >= 2 && p[1] != 0) *field = p[1];  // 0 asks for the value in force
                answer({reply, *field});
                return;
            }
            case telnet::kComSetControl:
                if (p.size() >= 2) answer({reply, control(p[1])});
                return;
            case telnet::kComSetModemStateMask:
                if (p.size() < 2) return;
                answer({reply, p[1]});
                // Setting the mask also reports the current lines at once, masked, so the client
                // starts from a known state.
                s.modemMask = p[1];
                s.modemTold = modemState_;
                answer({static_cast<std::uint8_t>(telnet::kComNotifyModemState + telnet::kComAnswerOffset),
                        static_cast<std::uint8_t>(s.modemTold & *s.modemMask)});
                return;
            default:
                // PURGE-DATA (the line's bytes are passed on as they come, none wait here), the
                // state masks: confirmed with the value asked for.
                if (p.size() >= 2) answer({reply, p[1]});
                return;
        }
    };
    const auto handle = [&](const telnet::Command& c) {
        using namespace telnet;
        switch (c.verb) {
            case kWill:
                // A refused WILL is answered with DONT every time; an accepted one gets DO only
                // once.
                if (!Acceptable(c.option)) {
                    say(kDont, c.option);
                } else if (!s.saidDo[c.option]) {
                    s.saidDo[c.option] = true;
                    say(kDo, c.option);
                }
                return;
            case kDo:
                // The client drives the COM port; the server takes the two others.
                if (c.option == kOptionComPort || !Acceptable(c.option)) {
                    say(kWont, c.option);
                } else if (!s.saidWill[c.option]) {
                    s.saidWill[c.option] = true;
                    say(kWill, c.option);
                }
                return;
            case kSb:
                // Subnegotiations for other options are ignored, as are all other verbs.
                if (c.option == kOptionComPort) comPort(c.parameters);
                return;
            default:
                return;
        }
    };

    std::uint8_t chunk[4096];
    Bytes data, wire;
    std::vector<telnet::Command> commands;
    while (!stop_) {
        pollfd p[4] = {{client, POLLIN, 0}, {deviceFd_, POLLIN, 0}, {listenFd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(p, 4, kPollMs) <= 0) continue;
        if (p[3].revents & POLLIN) {
            std::uint8_t drained[64];
            // The pipe is non-blocking, so this drains every pending wake byte and stops when the
            // pipe is empty.
            while (::read(wake_[0], drained, sizeof drained) > 0) {
            }
        }
        // Modem changes are reported only in RFC 2217 mode, and only after the client has set a
        // mask.
        if (s.modemMask && options_.rfc2217) {
            const std::uint8_t now = modemState_;
            // Only a change in a masked line triggers a notice; the delta bits always pass because
            // 0x0F is added to the mask.
            if (((now ^ s.modemTold) & *s.modemMask) != 0) {
                answer({static_cast<std::uint8_t>(telnet::kComNotifyModemState + telnet::kComAnswerOffset),
                        static_cast<std::uint8_t>(WithChanges(s.modemTold, now) & (*s.modemMask | 0x0F))});
                s.modemTold = now;
            }
        }
        if (p[1].revents & POLLIN) {
            const ssize_t n = ::read(deviceFd_, chunk, sizeof chunk);
            if (n > 0) {
                wire.clear();
                // In RFC 2217 mode, data bytes equal to IAC are escaped so the client does not
                // take device output for Telnet commands.
                if (options_.rfc2217) telnet::AppendEscaped(chunk, static_cast<std::size_t>(n), wire);
                else wire.assign(chunk, chunk + n);
                SendAll(client, wire);
            }
        }
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
            // Zero bytes, or any error but EINTR, means the client has gone, which ends the
            // session.
            if (n <= 0 && !(n < 0 && errno == EINTR)) return;
            if (n <= 0) continue;
            data.clear();
            commands.clear();
            // The decoder splits the stream into Telnet commands and data bytes; only the data
            // goes on toward the device.
            if (options_.rfc2217) s.decoder.Feed(chunk, static_cast<std::size_t>(n), data, commands);
            else data.assign(chunk, chunk + n);
            // The commands first: a SET-CONTROL that resets the board comes before the bytes
            // sent after it.
            for (const telnet::Command& c : commands) handle(c);
            if (data.empty()) continue;
            bool pass = false;
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                // Bytes the gate refuses are counted and dropped, as a board running its
                // application would ignore them.
                pass = gate_.Pass(std::chrono::steady_clock::now());
                if (!pass) records_.ignoredBytes += data.size();
            }
            if (pass) WriteAll(deviceFd_, data.data(), data.size());
        }
        // A second client while this one is still there (the client is looked at first: one
        // that has just gone makes way for the next): the line has one already.
        if (p[2].revents & POLLIN) {
            const int other = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (other >= 0) {
                // The refused client gets a plain text notice and is closed at once; the current
                // session is not disturbed.
                const std::string busy = "Port already in use\r\n";
                SendAll(other, Bytes(busy.begin(), busy.end()));
                ::close(other);
            }
        }
    }
}

}  // namespace devsim
