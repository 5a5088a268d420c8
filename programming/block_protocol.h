#pragma once
#include <cstddef>
#include <cstdint>

class SerialPort;
class Clock;
class InputWait;

inline constexpr std::size_t PacketBufferSize = 5001;
inline constexpr std::size_t BlockPacketLength = 263;
inline constexpr std::size_t BlockSize = 256;
inline constexpr std::size_t ReplyBufferSize = 5001;
inline constexpr std::uint8_t LeadByte = 0xAA;
inline constexpr std::uint8_t StartByte = 0xAA;
inline constexpr std::uint32_t FirstByteLimitMs = 300;
inline constexpr std::uint32_t QuietGapMs = 10;

extern std::uint8_t BlockPacket[PacketBufferSize];
extern std::uint8_t ReplyBuffer[ReplyBufferSize];
extern std::uint16_t ReplyLength;

// Echo: the reply is byte for byte the packet just sent in BlockPacket, as a TX/RX loop or an
// echoing RS-485 adapter returns it. Such a packet passes every other test (lead 0xAA, byte 1
// 0x00, a CRC over bytes 1 to 262 of zero), so it is told apart first; it is no answer. A
// collection that begins with the packet and goes on holds the device's reply behind the
// echo, and that reply is judged.
enum class BlockOutcome { Short, Echo, WrongLead, Corrupt, Failed, Written };
struct BlockReplyCheck {
    BlockOutcome outcome;
    std::uint8_t errorCode;  // byte 2 of the reply when the outcome is Failed, else 0
    std::size_t replyAt;     // where the judged reply begins in ReplyBuffer: after an echo, 263
};
// Bytes just sent, which an echoing line returns ahead of the device's reply.
struct SentBytes {
    const std::uint8_t* bytes = nullptr;
    std::size_t count = 0;
};
enum class StartOutcome { NoAnswer, Success, Failure };

// Fills the 263 bytes of BlockPacket for the block at `address` from ImageBuffer.
void BuildBlockPacket(std::uint32_t address);
// Collects one reply into ReplyBuffer: purges what was waiting, waits up to 300 ms for the
// first byte, then until 10 ms pass without growth. Sets ReplyLength and returns it.
// Between two looks at the receive count it lets `wait` pass the time (at most up to the
// tick at which the current limit runs out); the rules and the tick counter are the same
// whatever it does.
std::uint16_t ReadReply(SerialPort& port, Clock& clock);
std::uint16_t ReadReply(SerialPort& port, Clock& clock, InputWait& wait);
// As above; a collection that holds exactly `echoOf` when it ends (the line's echo, the
// device still writing) waits once more, as long again, for the reply behind it.
std::uint16_t ReadReply(SerialPort& port, Clock& clock, InputWait& wait, SentBytes echoOf);
BlockReplyCheck CheckBlockReply();
// `echoLength` bytes at the front are the line's echo of the start byte, not the reply.
StartOutcome CheckStartReply();
StartOutcome CheckStartReply(std::size_t echoLength);
