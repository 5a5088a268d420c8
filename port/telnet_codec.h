#pragma once
// The Telnet framing of an RFC 2217 connection, without any I/O: the decoder splits what
// the server sends into the serial line's data bytes and the commands between them, the
// encoder doubles every 0xFF data byte. A sequence may be split across reads at any byte.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace telnet {

constexpr std::uint8_t kIac = 255;
constexpr std::uint8_t kDont = 254;
constexpr std::uint8_t kDo = 253;
constexpr std::uint8_t kWont = 252;
constexpr std::uint8_t kWill = 251;
constexpr std::uint8_t kSb = 250;
constexpr std::uint8_t kSe = 240;
constexpr std::uint8_t kNop = 241;

constexpr std::uint8_t kOptionBinary = 0;
constexpr std::uint8_t kOptionSuppressGoAhead = 3;
constexpr std::uint8_t kOptionComPort = 44;

// The COM-PORT-OPTION's commands as a client sends them; the server answers each with 100
// added and the value then in force (a value of 0 asks for it without a change).
enum : std::uint8_t {
    kComSignature = 0,
    kComSetBaudRate = 1,
    kComSetDataSize = 2,
    kComSetParity = 3,
    kComSetStopSize = 4,
    kComSetControl = 5,
    kComNotifyModemState = 7,    // the server's, answered as 107: the modem lines now
    kComSetModemStateMask = 11,  // which modem lines the server reports
    kComPurgeData = 12,
    kComAnswerOffset = 100,
};
// SET-CONTROL's values.
enum : std::uint8_t {
    kControlAskFlow = 0,
    kControlNoFlow = 1,
    kControlXonXoff = 2,
    kControlHardware = 3,
    kControlAskBreak = 4,
    kControlBreakOff = 6,
    kControlAskDtr = 7,
    kControlDtrOn = 8,
    kControlDtrOff = 9,
    kControlAskRts = 10,
    kControlRtsOn = 11,
    kControlRtsOff = 12,
};
constexpr std::uint8_t kPurgeReceived = 1;  // PURGE-DATA: the server's receive buffer

// A subnegotiation longer than this is cut short: the longest the line control sends is a
// rate (a command byte and four value bytes); a signature text is the only long one.
constexpr std::size_t kMaxSubnegotiation = 256;

struct Command {
    std::uint8_t verb = 0;    // kWill, kWont, kDo, kDont, kSb, or a two-byte command (NOP, GA, ...)
    std::uint8_t option = 0;  // for the option verbs and kSb
    std::vector<std::uint8_t> parameters;  // kSb only, doubled 0xFF undone

    bool operator==(const Command&) const = default;
};

class Decoder {
public:
    // Appends the data bytes among `count` input bytes to `data` and every command completed
    // by them to `commands`. Never yields more data bytes than it was given.
    void Feed(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint8_t>& data,
              std::vector<Command>& commands);
    // Forgets a sequence left open by the last Feed (a new connection).
    void Reset();

private:
    enum class State { Data, Iac, Option, SubOption, Sub, SubIac };
    void AfterIac(std::uint8_t byte, std::vector<std::uint8_t>& data, std::vector<Command>& commands);

    State state_ = State::Data;
    Command pending_;
};

// `count` data bytes as they go on the wire, each 0xFF doubled, appended to `wire`.
void AppendEscaped(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint8_t>& wire);

// IAC SB option <parameters, 0xFF doubled> IAC SE.
std::vector<std::uint8_t> Subnegotiation(std::uint8_t option, const std::vector<std::uint8_t>& parameters);

}  // namespace telnet
