#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

// What the simulated device does wrong, and when. A FaultPlan maps (block address, attempt)
// to a Fault; attempt n of a block is the n-th packet for that address that passed the
// device's checks (1-based). Packets that fail the checks are never subject to the plan:
// they always get a failed reply (see packet.h).
namespace devsim {

// The body of the reply to one block packet.
enum class ReplyShape {
    Valid,      // 0xAA 0x00 0x00 <address 3 bytes> <CRC>: the block was written
    Silence,    // no reply at all
    Short,      // only `length` (< 8) bytes of a reply, with a CRC over them when length >= 4
    WrongLead,  // a valid 8-byte reply whose byte 0 is `lead`
    BadCrc,     // a valid 8-byte reply with its CRC high byte altered
    Failed,     // a well-formed 8-byte reply with `status` (!= 0) and error code `code`
    Oversized,  // a well-formed written reply `length` bytes long (say 6000 > 5001)
    HangUp,     // no reply: the line is hung up (the pty master closed) instead
    Raw,        // exactly `bytes` in place of a reply: line garbage, a device gone mad
};

// One fault. The factories set one aspect each; the fields can be combined (a failed reply
// that is also split, or late).
struct Fault {
    ReplyShape shape = ReplyShape::Valid;
    std::size_t length = 0;      // Short: bytes sent; Oversized: total bytes
    std::uint8_t lead = 0x55;    // WrongLead
    std::uint8_t status = 0x07;  // Failed
    std::uint8_t code = 12;      // Failed
    // When the reply's first byte goes out, counted from the packet's last byte; unset means
    // the simulator's reply delay. A value above 300 makes the reply miss the tool's wait.
    std::optional<std::uint32_t> delayMs;
    // Pauses inside the reply: it is cut into gapsMs.size() + 1 pieces of near-equal size with
    // these pauses between them. Pauses under 10 ms keep it one reply for the tool.
    std::vector<std::uint32_t> gapsMs;
    // Sent the moment the packet has arrived, ahead of the reply: bytes that the tool must
    // purge. Give the reply a delay long enough for the tool's purge to fall in between.
    std::vector<std::uint8_t> earlyBytes;
    std::vector<std::uint8_t> bytes;  // Raw: the whole answer

    static Fault None() { return {}; }
    static Fault Silence() { return WithShape(ReplyShape::Silence); }
    static Fault Short(std::size_t bytes = 7) {
        Fault f = WithShape(ReplyShape::Short);
        f.length = bytes;
        return f;
    }
    static Fault WrongLead(std::uint8_t leadByte = 0x55) {
        Fault f = WithShape(ReplyShape::WrongLead);
        f.lead = leadByte;
        return f;
    }
    static Fault BadCrc() { return WithShape(ReplyShape::BadCrc); }
    static Fault Failed(std::uint8_t statusByte = 0x07, std::uint8_t errorCode = 12) {
        Fault f = WithShape(ReplyShape::Failed);
        f.status = statusByte;
        f.code = errorCode;
        return f;
    }
    static Fault Oversized(std::size_t bytes = 6000) {
        Fault f = WithShape(ReplyShape::Oversized);
        f.length = bytes;
        return f;
    }
    static Fault HangUp() { return WithShape(ReplyShape::HangUp); }
    static Fault Raw(std::vector<std::uint8_t> answer) {
        Fault f = WithShape(ReplyShape::Raw);
        f.bytes = std::move(answer);
        return f;
    }
    static Fault Split(std::vector<std::uint32_t> pauses = {1, 5, 8}) {
        Fault f;
        f.gapsMs = std::move(pauses);
        return f;
    }
    static Fault Late(std::uint32_t ms = 350) {
        Fault f;
        f.delayMs = ms;
        return f;
    }
    static Fault Early(std::vector<std::uint8_t> noise, std::uint32_t replyAfterMs) {
        Fault f;
        f.earlyBytes = std::move(noise);
        f.delayMs = replyAfterMs;
        return f;
    }

private:
    static Fault WithShape(ReplyShape s) {
        Fault f;
        f.shape = s;
        return f;
    }
};

// The answer to the start byte.
enum class StartReply {
    Checked,  // the device's own verdict: Success when its flash passes the check of the
              // planted CRC (flash_check.h), Failure when it does not
    Success,  // 0xAA 0xBB <CRC>: 4 bytes, the device reports success whatever its flash holds
    None,     // no answer
    OneByte,  // the single byte 0xBB (a tool must not read byte 0 as the verdict)
    Lead55,   // 0x55 0xBB <CRC>: success, whatever byte 0 says
    Failure,  // 0xAA 0xEE <CRC>: byte 1 is not 0xBB
};

class FaultPlan {
public:
    using Rule = std::function<std::optional<Fault>(std::uint32_t address, std::uint32_t attempt)>;

    // Plays `fault` on attempt `attempt` (1-based) of the block at `address`.
    FaultPlan& At(std::uint32_t address, std::uint32_t attempt, Fault fault);
    // Plays `fault` on every attempt of the block at `address` that At() does not name.
    FaultPlan& Always(std::uint32_t address, Fault fault);
    // Asked for every packet that the tables above do not cover; nullopt means no fault.
    FaultPlan& SetRule(Rule rule);
    // Hangs up the line as soon as the n-th packet (counting refused ones) has arrived,
    // instead of answering it.
    FaultPlan& HangUpAfter(std::size_t packets);
    FaultPlan& SetStartReply(StartReply reply);

    // At() beats Always() beats the rule; anything else gets Fault::None().
    Fault Lookup(std::uint32_t address, std::uint32_t attempt) const;
    std::optional<std::size_t> HangUpAfterPackets() const { return hangUpAfter_; }
    StartReply GetStartReply() const { return startReply_; }

private:
    std::map<std::pair<std::uint32_t, std::uint32_t>, Fault> byAttempt_;
    std::map<std::uint32_t, Fault> byAddress_;
    Rule rule_;
    std::optional<std::size_t> hangUpAfter_;
    StartReply startReply_ = StartReply::Checked;
};

}  // namespace devsim
