/*
 * Decodes Telnet byte by byte with a state machine. Its state and half-built command survive
 * between Feed calls, so a sequence split across reads completes on the next one. AfterIac decides
 * what a byte after IAC starts, both in plain data and inside a subnegotiation. Encoding only
 * doubles 0xFF.
 */
#include "port/telnet_codec.h"

namespace telnet {

void Decoder::Reset() {
    state_ = State::Data;
    pending_ = Command{};
}

void Decoder::AfterIac(std::uint8_t byte, std::vector<std::uint8_t>& data, std::vector<Command>& commands) {
    // IAC IAC is an escaped 0xFF data byte.
    if (byte == kIac) {
        data.push_back(kIac);
        state_ = State::Data;
    } else if (byte >= kWill && byte <= kDont) {
        pending_ = Command{byte, 0, {}};
        state_ = State::Option;
    } else if (byte == kSb) {
        pending_ = Command{kSb, 0, {}};
        state_ = State::SubOption;
    } else {
        // Any other byte, such as NOP, is a two-byte command, complete at once.
        commands.push_back(Command{byte, 0, {}});
        state_ = State::Data;
    }
}

void Decoder::Feed(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint8_t>& data,
                   std::vector<Command>& commands) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t byte = bytes[i];
        switch (state_) {
            case State::Data:
                if (byte == kIac) {
                    state_ = State::Iac;
                } else {
                    data.push_back(byte);
                }
                break;
            case State::Iac:
                AfterIac(byte, data, commands);
                break;
            case State::Option:
                pending_.option = byte;
                commands.push_back(pending_);
                state_ = State::Data;
                break;
            case State::SubOption:
                pending_.option = byte;
                state_ = State::Sub;
                break;
            case State::Sub:
                if (byte == kIac) {
                    state_ = State::SubIac;
                } else if (pending_.parameters.size() < kMaxSubnegotiation) {
                    pending_.parameters.push_back(byte);
                }
                break;
            case State::SubIac:
                if (byte == kIac) {
                    // A doubled IAC inside the parameters stands for one 0xFF.
                    if (pending_.parameters.size() < kMaxSubnegotiation) pending_.parameters.push_back(kIac);
                    state_ = State::Sub;
                } else {
                    // IAC SE ends it; any other command after IAC ends it as well and then
                    // counts as that command, so a server's slip costs one subnegotiation only.
                    commands.push_back(pending_);
                    pending_ = Command{};
                    if (byte == kSe) {
                        state_ = State::Data;
                    } else {
                        AfterIac(byte, data, commands);
                    }
                }
                break;
        }
    }
}

void AppendEscaped(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint8_t>& wire) {
    for (std::size_t i = 0; i < count; ++i) {
        wire.push_back(bytes[i]);
        // Doubling keeps a 0xFF data byte from being read as IAC at the other end.
        if (bytes[i] == kIac) wire.push_back(kIac);
    }
}

std::vector<std::uint8_t> Subnegotiation(std::uint8_t option, const std::vector<std::uint8_t>& parameters) {
    // Option 44 with parameters {1, 0xFF} gives FF FA 2C 01 FF FF FF F0.
    std::vector<std::uint8_t> wire{kIac, kSb, option};
    AppendEscaped(parameters.data(), parameters.size(), wire);
    wire.push_back(kIac);
    wire.push_back(kSe);
    return wire;
}

}  // namespace telnet
