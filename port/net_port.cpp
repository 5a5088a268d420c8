#include "port/net_port.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "port/com_port_error.h"
#include "port/modem_status.h"
#include "port/net_connect.h"
#include "port/net_port_name.h"
#include "port/net_socket.h"
#include "port/telnet_codec.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kOpenFailed = kPortOpenFailedText;

// The line control's numbers, as the Telnet codec names them.
using namespace telnet;
constexpr std::uint8_t kSetBaudRate = kComSetBaudRate;
constexpr std::uint8_t kSetDataSize = kComSetDataSize;
constexpr std::uint8_t kSetParity = kComSetParity;
constexpr std::uint8_t kSetStopSize = kComSetStopSize;
constexpr std::uint8_t kSetControl = kComSetControl;
constexpr std::uint8_t kPurgeData = kComPurgeData;
constexpr std::uint8_t kAnswerOffset = kComAnswerOffset;

// Like a full receive queue: a server that never stops talking does not fill memory.
constexpr std::size_t kReceiveLimit = 65536;
// What a serial server says to a second client of a line before it closes the connection.
constexpr std::string_view kLineInUse = "Port already in use";
constexpr std::size_t kGreetingSize = 32;

// Reads per look at the connection, so a flood cannot keep one call going.
constexpr int kChunksPerPull = 16;

[[noreturn]] void Fail(const char* text, int error) { throw EComPort::WithError(text, error); }

int MsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

// The line control's values as an operator reads them.
std::string DataSizeText(std::uint8_t value) { return std::to_string(value) + " data bits"; }
std::string ParityText(std::uint8_t value) {
    static const char* const names[] = {"no parity", "odd parity", "even parity", "mark parity", "space parity"};
    if (value >= 1 && value <= 5) return names[value - 1];
    return "parity " + std::to_string(value);
}
std::string StopSizeText(std::uint8_t value) {
    if (value == 1) return "1 stop bit";
    if (value == 2) return "2 stop bits";
    if (value == 3) return "1.5 stop bits";
    return "stop size " + std::to_string(value);
}

bool Acceptable(std::uint8_t option) {
    return option == telnet::kOptionBinary || option == telnet::kOptionSuppressGoAhead ||
           option == telnet::kOptionComPort;
}

// What the server said to one option: nothing yet, yes or no.
enum class Answer { None, Yes, No };

// One control setting asked for: its place in the order sent, and its value (as asked, or
// as answered: the setting in force).
struct ControlAsk {
    std::uint64_t id = 0;
    std::uint8_t value = 0;
};

// Which setting a control value is about: its answer carries a value of the same kind.
int ControlKind(std::uint8_t value) {
    if (value <= kControlHardware || value >= 17) return 0;  // outbound flow control
    if (value <= kControlBreakOff) return 1;
    if (value <= kControlDtrOff) return 2;
    if (value <= kControlRtsOff) return 3;
    return 4;  // inbound flow control
}

class NetPort final : public LinePort {
public:
    NetPort(PortSettings settings, NetPortTimes times) : settings_(std::move(settings)), times_(times) {}

    void PortOpen() override;
    void PortClose() override;
    bool Connected() const override { return socket_.IsOpen(); }
    std::string Port() const override { return settings_.Port; }
    std::size_t PortWrite(const std::uint8_t* bytes, std::size_t count) override;
    std::size_t PortRead(std::uint8_t* buffer, std::size_t count) override;
    std::size_t PortPendingBytes() override;
    void PortPurgeInput() override;
    void PortSendImmediate(std::uint8_t byte) override;
    void PortSetModemLine(ModemLine line, bool on) override;
    unsigned int PortModemStatus() override;
    const PortSettings& Settings() const override { return settings_; }
    void SetSettings(const PortSettings& settings) override { settings_ = settings; }
    void WaitReadable(std::uint32_t milliseconds) override;
    void SetOpenCut(const std::function<bool()>& cut) override { cut_ = cut; }
    void SetWriteGiveUp(const WriteGiveUp& giveUp) override { giveUp_ = giveUp; }

private:
    struct Session {
        bool telnet = true;
        telnet::Decoder decoder;
        std::deque<std::uint8_t> received;  // line bytes decoded, not yet read
        int closedError = 0;                // set once the connection has ended
        std::string greeting;               // the first line bytes, to tell a busy line by
        Bytes backlog;                      // wire bytes that must go out before any others
        bool saidWill[256] = {};
        bool saidDo[256] = {};
        Answer comPort = Answer::None;
        Answer binaryOut = Answer::None;  // our WILL BINARY
        Answer binaryIn = Answer::None;   // our DO BINARY
        std::optional<std::uint32_t> rate;
        std::optional<std::uint8_t> dataSize, parity, stopSize;
        // Control settings asked for and not yet answered, in the order sent: a server answers
        // them in that order, and a distant one answers the open's after the open has gone on.
        std::deque<ControlAsk> controlsPending;
        std::uint64_t controlsAsked = 0;
        std::size_t controlAnswers = 0;
        std::optional<ControlAsk> lastControl;  // the latest answer, with the ask it answers
        bool purgeAnswered = false;                // since the last Pull
        // The modem lines: asked for once (SET-MODEMSTATE-MASK), then told at every change.
        bool modemMaskSent = false;
        bool modemMaskAnswered = false;
        std::optional<std::uint8_t> modemState;
    };

    void Negotiate();
    void SendLineSettings();
    void Pull();
    void Handle(const telnet::Command& command);
    void Reply(std::uint8_t verb, std::uint8_t option);
    void CheckOpen(const char* failureText) const;
    // The connection has ended: a busy line was never this client's to open, whatever the
    // operation that found it out.
    [[noreturn]] void FailClosed(const char* failureText) const {
        Fail(s_.closedError == EBUSY ? kOpenFailed : failureText, s_.closedError);
    }
    // Queues a SET-CONTROL for the next send; the ask's id.
    std::uint64_t AskControl(std::uint8_t value);
    // An answer goes to the oldest ask of its kind; older asks of other kinds were never
    // answered and are let go.
    void TakeControlAnswer(std::uint8_t value);
    // Line bytes written, counted as the line counts them, within the write time-out.
    std::size_t WriteLine(const std::uint8_t* bytes, std::size_t count, const char* failureText);
    // Sends the backlog and then `wire` until the deadline; the count of `wire` sent.
    std::size_t SendUntil(const Bytes& wire, Clock::time_point deadline, const char* failureText);
    // Takes what arrives until `done` holds (true) or the time has passed (false).
    bool WaitUntil(const std::function<bool()>& done, int ms, const char* failureText);

    // Waits of the open look at the cut between slices of NetLookEvery; once open, a held
    // write and the wait for a control answer ask the give-up after each WriteGiveUpStepMs.
    int WaitSlice(Clock::time_point deadline) const;
    // Whether the give-up, asked now if a step has passed since it was last asked, ends the
    // wait. What it asks may run the window's handlers; a port they closed fails the wait.
    bool GivenUp(const char* failureText);

    PortSettings settings_;
    NetPortTimes times_;
    std::function<bool()> cut_;
    WriteGiveUp giveUp_;
    Clock::time_point lookedAt_{};
    bool givenUp_ = false;  // the last SendUntil ended at the give-up
    bool opening_ = false;
    NetSocket socket_;
    Session s_;
};

void NetPort::PortOpen() {
    if (socket_.IsOpen()) return;
    const std::optional<NetPortName> name = ParseNetPortName(settings_.Port);
    if (!name) Fail(kOpenFailed, EINVAL);
    NetSocket socket;
    // The name's resolving counts in the connection's time, and a stop ends either at once.
    const auto deadline = Clock::now() + std::chrono::milliseconds(times_.connectMs);
    if (int r = ConnectWithin(socket, name->host, name->service, deadline, cut_); r < 0) Fail(kOpenFailed, -r);
    s_ = Session{};
    s_.telnet = name->kind == NetPortKind::Rfc2217;
    socket_ = std::move(socket);
    if (!s_.telnet) return;
    opening_ = true;
    try {
        Negotiate();
        SendLineSettings();
    } catch (...) {
        opening_ = false;
        socket_.Close();
        throw;
    }
    opening_ = false;
}

int NetPort::WaitSlice(Clock::time_point deadline) const {
    if (!opening_) {
        const int left = MsUntil(deadline);
        return giveUp_ && left > WriteGiveUpStepMs ? WriteGiveUpStepMs : left;
    }
    if (cut_ && cut_()) Fail(kOpenFailed, ECANCELED);
    return NetSliceUntil(deadline);
}

bool NetPort::GivenUp(const char* failureText) {
    if (opening_ || !giveUp_) return false;
    const auto now = Clock::now();
    if (now - lookedAt_ < std::chrono::milliseconds(WriteGiveUpStepMs)) return false;
    lookedAt_ = now;
    if (giveUp_()) return true;
    CheckOpen(failureText);
    return false;
}

void NetPort::Negotiate() {
    using namespace telnet;
    Bytes wire;
    const auto say = [&wire](std::uint8_t verb, std::uint8_t option) {
        // One byte at a time: GCC 12 takes an initializer list inserted into an empty vector
        // for a write past its end (a false -Wstringop-overflow in release builds).
        wire.push_back(kIac);
        wire.push_back(verb);
        wire.push_back(option);
    };
    for (std::uint8_t option : {kOptionComPort, kOptionBinary, kOptionSuppressGoAhead}) {
        say(kWill, option);
        s_.saidWill[option] = true;
    }
    for (std::uint8_t option : {kOptionBinary, kOptionSuppressGoAhead}) {
        say(kDo, option);
        s_.saidDo[option] = true;
    }
    SendUntil(wire, Clock::now() + std::chrono::milliseconds(times_.answerMs), kOpenFailed);
    // Without the line control the settings would not reach the line; without binary mode
    // both ways the server would change CR and 0xFF bytes of the image.
    const bool answered = WaitUntil(
        [this] {
            return s_.comPort == Answer::No || s_.binaryIn == Answer::No || s_.binaryOut == Answer::No ||
                   (s_.comPort == Answer::Yes && s_.binaryIn == Answer::Yes && s_.binaryOut == Answer::Yes);
        },
        times_.answerMs, kOpenFailed);
    // A server that says no has no line control to offer: said at once, not as a time-out.
    if (s_.comPort == Answer::No || s_.binaryIn == Answer::No || s_.binaryOut == Answer::No)
        Fail(kOpenFailed, EPROTONOSUPPORT);
    if (!answered) Fail(kOpenFailed, EPROTO);
}

void NetPort::SendLineSettings() {
    using namespace telnet;
    const std::int32_t bits = BitsPerSecond(settings_);
    if (bits <= 0) Fail(kSetCommStateFailed, EINVAL);
    const auto rate = static_cast<std::uint32_t>(bits);
    const auto dataSize = static_cast<std::uint8_t>(5 + static_cast<int>(settings_.DataBits));
    const auto parity = static_cast<std::uint8_t>(1 + static_cast<int>(settings_.Parity.Bits));
    std::uint8_t stopSize = 1;
    if (settings_.StopBits == sbTwoStopBits) stopSize = 2;
    if (settings_.StopBits == sbOne5StopBits) stopSize = 3;

    Bytes wire;
    auto add = [&wire](const Bytes& parameters) {
        const Bytes part = Subnegotiation(kOptionComPort, parameters);
        wire.insert(wire.end(), part.begin(), part.end());
    };
    add({kSetBaudRate, static_cast<std::uint8_t>(rate >> 24), static_cast<std::uint8_t>(rate >> 16),
         static_cast<std::uint8_t>(rate >> 8), static_cast<std::uint8_t>(rate)});
    add({kSetDataSize, dataSize});
    add({kSetParity, parity});
    add({kSetStopSize, stopSize});
    SendUntil(wire, Clock::now() + std::chrono::milliseconds(times_.answerMs), kSetCommStateFailed);
    WaitUntil([this] { return s_.rate && s_.dataSize && s_.parity && s_.stopSize; }, times_.answerMs,
              kSetCommStateFailed);
    // Each setting by name and value: the first one unanswered, or answered with another
    // value than asked (the server answers with what the line now runs at).
    const std::string within = " within " + std::to_string((times_.answerMs + 999) / 1000) + " s";
    const auto refuse = [](const std::string& what, int error) {
        throw EComPort::WithError(std::string(kSetCommStateFailed) + ": " + what, error);
    };
    const std::string rateText = std::to_string(rate) + " baud";
    if (!s_.rate) refuse("the server did not answer the rate (" + rateText + ")" + within, ETIMEDOUT);
    if (!RateClose(rate, *s_.rate))
        refuse("the server does not take " + rateText + " (it runs the line at " + std::to_string(*s_.rate) + " baud)",
               EINVAL);
    const struct {
        const char* what;
        const std::optional<std::uint8_t>& answer;
        std::uint8_t asked;
        std::string (*text)(std::uint8_t);
    } settings[] = {
        {"data size", s_.dataSize, dataSize, DataSizeText},
        {"parity", s_.parity, parity, ParityText},
        {"stop size", s_.stopSize, stopSize, StopSizeText},
    };
    for (const auto& setting : settings) {
        if (!setting.answer)
            refuse(std::string("the server did not answer the ") + setting.what + " (" + setting.text(setting.asked) +
                       ")" + within,
                   ETIMEDOUT);
        if (*setting.answer != setting.asked)
            refuse("the server does not take " + setting.text(setting.asked) + " (it answered " +
                       setting.text(*setting.answer) + ")",
                   EINVAL);
    }

    const FlowControlSettings& flow = settings_.FlowControl;
    Bytes controls;
    if (flow.OutCTSFlow || flow.ControlRTS == rtsHandshake) {
        controls.push_back(kControlHardware);
    } else if (flow.XonXoffOut || flow.XonXoffIn) {
        controls.push_back(kControlXonXoff);
    } else {
        controls.push_back(kControlNoFlow);
    }
    // DTR handshake has no form here: DTR stays raised, as on a local line.
    controls.push_back(flow.ControlDTR == dtrDisable ? kControlDtrOff : kControlDtrOn);
    // Under hardware flow control RTS is the server's; toggling RTS has no form here.
    if (flow.ControlRTS == rtsEnable) controls.push_back(kControlRtsOn);
    if (flow.ControlRTS == rtsDisable) controls.push_back(kControlRtsOff);
    for (std::uint8_t control : controls) AskControl(control);
    SendUntil({}, Clock::now() + std::chrono::milliseconds(times_.answerMs), kSetCommStateFailed);
    const std::size_t wanted = controls.size();
    WaitUntil([this, wanted] { return s_.controlAnswers >= wanted; }, times_.controlAnswerMs, kSetCommStateFailed);
}

bool NetPort::WaitUntil(const std::function<bool()>& done, int ms, const char* failureText) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (!s_.backlog.empty()) SendUntil({}, deadline, failureText);
        if (done()) return true;
        const int left = WaitSlice(deadline);
        if (left == 0) return false;
        if (int r = socket_.WaitReadable(left); r < 0) Fail(failureText, -r);
        Pull();
        if (s_.closedError != 0) FailClosed(failureText);
        if (!done() && GivenUp(failureText)) Fail(failureText, ECANCELED);
    }
}

void NetPort::Pull() {
    if (s_.closedError != 0) return;
    std::uint8_t chunk[4096];
    Bytes data;
    std::vector<telnet::Command> commands;
    bool pieceCame = false;
    for (int i = 0; i < kChunksPerPull; ++i) {
        const long n = socket_.Receive(chunk, sizeof chunk);
        if (n == -EAGAIN) break;
        if (n <= 0) {
            // A close by the server is the network's hang-up, unless it said first that the
            // line has another client already.
            s_.closedError = n == 0 ? ECONNRESET : static_cast<int>(-n);
            if (s_.greeting.rfind(kLineInUse, 0) == 0) s_.closedError = EBUSY;
            break;
        }
        const auto got = static_cast<std::size_t>(n);
        pieceCame = true;
        data.clear();
        commands.clear();
        if (s_.telnet) {
            s_.decoder.Feed(chunk, got, data, commands);
        } else {
            data.assign(chunk, chunk + got);
        }
        if (s_.greeting.size() < kGreetingSize)
            s_.greeting.append(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(
                                                             std::min(data.size(), kGreetingSize - s_.greeting.size())));
        const std::size_t room = kReceiveLimit - std::min(kReceiveLimit, s_.received.size());
        s_.received.insert(s_.received.end(), data.begin(),
                           data.begin() + static_cast<std::ptrdiff_t>(std::min(room, data.size())));
        for (const telnet::Command& command : commands) Handle(command);
        if (got < sizeof chunk) break;
    }
    // ser2net sends its answer to a purge and the device's reply as two small writes with
    // Nagle's algorithm on: the reply waits until the answer is acknowledged, which a delayed
    // acknowledgement puts off by 40 ms (Linux, Wine) to 200 ms (Windows) a block. A NOP at
    // once carries the acknowledgement; a full buffer leaves it to the system. Where the
    // system cannot be told to acknowledge every piece at once (Wine), a reply that comes in
    // pieces at the line's pace gets a NOP after each, or its rest comes 40 ms late.
    if (s_.purgeAnswered || (s_.telnet && pieceCame && !socket_.AcksAtOnce())) {
        s_.purgeAnswered = false;
        const std::uint8_t nop[] = {telnet::kIac, telnet::kNop};
        if (s_.backlog.empty() && socket_.Send(nop, sizeof nop) == 1) s_.backlog.push_back(telnet::kNop);
    }
}

void NetPort::Reply(std::uint8_t verb, std::uint8_t option) {
    s_.backlog.insert(s_.backlog.end(), {telnet::kIac, verb, option});
}

void NetPort::Handle(const telnet::Command& command) {
    using namespace telnet;
    const std::uint8_t option = command.option;
    switch (command.verb) {
        case kDo:
            if (option == kOptionComPort) s_.comPort = Answer::Yes;
            if (option == kOptionBinary) s_.binaryOut = Answer::Yes;
            if (!Acceptable(option)) {
                Reply(kWont, option);
            } else if (!s_.saidWill[option]) {
                s_.saidWill[option] = true;
                Reply(kWill, option);
            }
            break;
        case kDont:
            if (option == kOptionComPort) s_.comPort = Answer::No;
            if (option == kOptionBinary) s_.binaryOut = Answer::No;
            if (s_.saidWill[option]) {
                s_.saidWill[option] = false;
                Reply(kWont, option);
            }
            break;
        case kWill:
            if (option == kOptionBinary) s_.binaryIn = Answer::Yes;
            if (!Acceptable(option)) {
                Reply(kDont, option);
            } else if (!s_.saidDo[option]) {
                s_.saidDo[option] = true;
                Reply(kDo, option);
            }
            break;
        case kWont:
            if (option == kOptionBinary) s_.binaryIn = Answer::No;
            if (s_.saidDo[option]) {
                s_.saidDo[option] = false;
                Reply(kDont, option);
            }
            break;
        case kSb: {
            if (option != kOptionComPort || command.parameters.empty()) break;
            const Bytes& p = command.parameters;
            switch (p[0]) {
                case kAnswerOffset + kSetBaudRate:
                    if (p.size() >= 5)
                        s_.rate = std::uint32_t{p[1]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 8 |
                                  std::uint32_t{p[4]};
                    break;
                case kAnswerOffset + kSetDataSize:
                    if (p.size() >= 2) s_.dataSize = p[1];
                    break;
                case kAnswerOffset + kSetParity:
                    if (p.size() >= 2) s_.parity = p[1];
                    break;
                case kAnswerOffset + kSetStopSize:
                    if (p.size() >= 2) s_.stopSize = p[1];
                    break;
                case kAnswerOffset + kSetControl:
                    if (p.size() >= 2) TakeControlAnswer(p[1]);
                    break;
                case kAnswerOffset + kPurgeData:
                    s_.purgeAnswered = true;
                    break;
                case kAnswerOffset + kComSetModemStateMask:
                    s_.modemMaskAnswered = true;
                    break;
                case kAnswerOffset + kComNotifyModemState:
                    if (p.size() >= 2) s_.modemState = p[1];
                    break;
                default:
                    // Line and modem state notices, flow control suspension: nothing to act on.
                    break;
            }
            break;
        }
        default:
            break;  // NOP, GA and the like
    }
}

std::uint64_t NetPort::AskControl(std::uint8_t value) {
    const ControlAsk ask{s_.controlsAsked++, value};
    s_.controlsPending.push_back(ask);
    const Bytes command = telnet::Subnegotiation(telnet::kOptionComPort, {kSetControl, value});
    s_.backlog.insert(s_.backlog.end(), command.begin(), command.end());
    return ask.id;
}

void NetPort::TakeControlAnswer(std::uint8_t value) {
    while (!s_.controlsPending.empty()) {
        const ControlAsk ask = s_.controlsPending.front();
        s_.controlsPending.pop_front();
        if (ControlKind(ask.value) != ControlKind(value)) continue;
        ++s_.controlAnswers;
        s_.lastControl = ControlAsk{ask.id, value};
        return;
    }
    // Nothing was asked that this answers (a server's own notice): nothing to act on.
}

void NetPort::CheckOpen(const char* failureText) const {
    if (!socket_.IsOpen()) Fail(failureText, EBADF);
}

std::size_t NetPort::SendUntil(const Bytes& wire, Clock::time_point deadline, const char* failureText) {
    // A server that stops reading holds the write as flow control holds a local one: it ends
    // at the write time-out, or at once when the give-up says so, with what went out.
    givenUp_ = false;
    // The backlog first, whole: it holds Telnet sequences and halves of doubled 0xFF bytes.
    auto sendFrom = [&](const Bytes& bytes, std::size_t from) -> std::size_t {
        while (from < bytes.size() && !givenUp_) {
            const long n = socket_.Send(bytes.data() + from, bytes.size() - from);
            if (n > 0) {
                from += static_cast<std::size_t>(n);
                continue;
            }
            if (n != -EAGAIN) Fail(failureText, n == 0 ? EIO : static_cast<int>(-n));
            const int left = WaitSlice(deadline);
            if (left == 0) break;
            if (int r = socket_.WaitWritable(left); r < 0) Fail(failureText, -r);
            givenUp_ = GivenUp(failureText);
        }
        return from;
    };
    const std::size_t backlogSent = sendFrom(s_.backlog, 0);
    s_.backlog.erase(s_.backlog.begin(), s_.backlog.begin() + static_cast<std::ptrdiff_t>(backlogSent));
    if (!s_.backlog.empty()) return 0;
    return sendFrom(wire, 0);
}

std::size_t NetPort::PortWrite(const std::uint8_t* bytes, std::size_t count) {
    return WriteLine(bytes, count, kWriteFailed);
}

std::size_t NetPort::WriteLine(const std::uint8_t* bytes, std::size_t count, const char* failureText) {
    CheckOpen(failureText);
    const TimeoutSettings& limits = settings_.Timeouts;
    std::int64_t budget = std::int64_t{limits.WriteTotalMultiplier} * static_cast<std::int64_t>(count) +
                          limits.WriteTotalConstant;
    budget = std::clamp<std::int64_t>(budget, 0, INT_MAX);
    const auto deadline = Clock::now() + std::chrono::milliseconds(budget);
    lookedAt_ = Clock::now();  // the give-up is first asked a step into the wait
    if (!s_.telnet) return SendUntil(Bytes(bytes, bytes + count), deadline, failureText);

    Bytes wire;
    wire.reserve(count + count / 8 + 8);
    telnet::AppendEscaped(bytes, count, wire);
    const std::size_t sent = SendUntil(wire, deadline, failureText);
    // Back from bytes on the connection to bytes of the line; a doubled 0xFF cut in half has
    // its second half sent first next time, and counts as written.
    std::size_t written = 0;
    std::size_t at = 0;
    while (written < count && at < sent) {
        const bool doubled = bytes[written] == telnet::kIac;
        at += doubled ? 2 : 1;
        if (at > sent) s_.backlog.push_back(telnet::kIac);
        ++written;
    }
    return written;
}

std::size_t NetPort::PortRead(std::uint8_t* buffer, std::size_t count) {
    CheckOpen(kReadFailed);
    if (count == 0) return 0;
    Pull();
    const std::size_t taken = std::min(count, s_.received.size());
    if (taken == 0 && s_.closedError != 0) FailClosed(kReadFailed);
    std::copy_n(s_.received.begin(), taken, buffer);
    s_.received.erase(s_.received.begin(), s_.received.begin() + static_cast<std::ptrdiff_t>(taken));
    return taken;
}

std::size_t NetPort::PortPendingBytes() {
    CheckOpen(kCountFailed);
    Pull();
    if (s_.received.empty() && s_.closedError != 0) FailClosed(kCountFailed);
    return s_.received.size();
}

void NetPort::PortPurgeInput() {
    CheckOpen(kPurgeFailed);
    if (s_.telnet) {
        // The server's own receive buffer, then what has come this far.
        const Bytes purge = telnet::Subnegotiation(telnet::kOptionComPort, {kPurgeData, kPurgeReceived});
        s_.backlog.insert(s_.backlog.end(), purge.begin(), purge.end());
        SendUntil({}, Clock::now() + std::chrono::milliseconds(settings_.Timeouts.WriteTotalConstant), kPurgeFailed);
    }
    Pull();
    s_.received.clear();
}

void NetPort::PortSendImmediate(std::uint8_t byte) {
    // A connection has no way to send ahead of queued output; the byte goes out next in line.
    // One the give-up ended is no failure: the run ends at its stop.
    if (WriteLine(&byte, 1, kTransmitFailed) == 0 && !givenUp_) Fail(kTransmitFailed, ETIMEDOUT);
}

void NetPort::PortSetModemLine(ModemLine line, bool on) {
    CheckOpen(kEscapeFailed);
    if (!s_.telnet)
        throw EComPort(std::string(kEscapeFailed) + ": a socket:// port carries no " + ModemLineName(line) +
                       "; an rfc2217:// port to the same server drives the lines");
    std::uint8_t value = kControlRtsOff;
    if (line == kLineDtr) value = on ? kControlDtrOn : kControlDtrOff;
    if (line == kLineRts && on) value = kControlRtsOn;
    // Each step waits for the server to confirm it, as the line settings do: a reset the
    // board may not have seen must not pass for one it has. A give-up ends the wait with
    // ECANCELED (the reset then ends as stopped).
    // Answers to the open's own control settings that come late (a distant server) are told
    // from this step's by their order.
    const std::uint64_t id = AskControl(value);
    lookedAt_ = Clock::now();
    const auto answered = [this, id] { return s_.lastControl && s_.lastControl->id == id; };
    const auto settled = [this, id, &answered] {
        return answered() || std::none_of(s_.controlsPending.begin(), s_.controlsPending.end(),
                                          [id](const ControlAsk& ask) { return ask.id == id; });
    };
    SendUntil({}, Clock::now() + std::chrono::milliseconds(times_.answerMs), kEscapeFailed);
    if (!WaitUntil(settled, times_.answerMs, kEscapeFailed) || !answered())
        throw EComPort::WithError(std::string(kEscapeFailed) + ": the server did not confirm " + ModemLineName(line),
                                  ETIMEDOUT);
    if (s_.lastControl->value != value)
        throw EComPort::WithError(std::string(kEscapeFailed) + ": the server did not set " + ModemLineName(line), EIO);
}

unsigned int NetPort::PortModemStatus() {
    CheckOpen(kModemStatusFailed);
    if (!s_.telnet)
        throw EComPort(std::string(kModemStatusFailed) +
                       ": a socket:// port carries no modem lines; an rfc2217:// port to the same server reports them");
    if (!s_.modemMaskSent) {
        // The server tells the lines as they are once the mask is set, then at each change.
        s_.modemMaskSent = true;
        const Bytes ask = telnet::Subnegotiation(telnet::kOptionComPort,
                                                 {kComSetModemStateMask, static_cast<std::uint8_t>(kStatusLines)});
        s_.backlog.insert(s_.backlog.end(), ask.begin(), ask.end());
        SendUntil({}, Clock::now() + std::chrono::milliseconds(times_.answerMs), kModemStatusFailed);
        if (!WaitUntil([this] { return s_.modemState.has_value(); }, times_.answerMs, kModemStatusFailed)) {
            const std::string within = " within " + std::to_string((times_.answerMs + 999) / 1000) + " s";
            throw EComPort::WithError(
                std::string(kModemStatusFailed) +
                    (s_.modemMaskAnswered
                         ? ": the server took the modem-state mask but told no modem state" + within
                         : ": the server did not answer SET-MODEMSTATE-MASK" + within + "; it does not report its modem lines"),
                ETIMEDOUT);
        }
    }
    Pull();
    if (s_.closedError != 0) FailClosed(kModemStatusFailed);
    return *s_.modemState & kStatusLines;
}

void NetPort::WaitReadable(std::uint32_t milliseconds) {
    if (!socket_.IsOpen() || !s_.received.empty() || s_.closedError != 0) return;
    const int timeout = milliseconds > INT_MAX ? INT_MAX : static_cast<int>(milliseconds);
    // A signal, a close or an error ends the wait early; the next read tells which.
    socket_.WaitReadable(timeout);
}

void NetPort::PortClose() {
    if (!socket_.IsOpen()) return;
    socket_.Close();
    s_ = Session{};
}

}  // namespace

std::unique_ptr<LinePort> MakeNetPort(const PortSettings& settings, const NetPortTimes& times) {
    return std::make_unique<NetPort>(settings, times);
}
