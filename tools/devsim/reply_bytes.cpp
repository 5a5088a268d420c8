/*
 * Turns a settled fault or start answer into the exact bytes the device sends. MakeReply() builds
 * every sized block reply from one layout. The start reply is decided by StartAnswer() before
 * MakeStartReply() renders it.
 */
#include "tools/devsim/reply_bytes.h"

#include <algorithm>
#include <stdexcept>

#include "tools/devsim/crc16_modbus.h"
#include "tools/devsim/packet.h"

namespace devsim {
namespace {

void AppendCrc(std::vector<std::uint8_t>& bytes) {
    // The CRC skips byte 0, the lead, so WrongLead and Lead55 replies keep a CRC that matches
    // their other bytes.
    const std::uint16_t crc = Crc16Modbus(std::span(bytes).subspan(1));
    bytes.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(crc >> 8));
}

}  // namespace

std::vector<std::uint8_t> MakeReply(std::uint8_t lead, std::uint8_t status, std::uint8_t code,
                                    std::uint32_t address, std::size_t length) {
    std::vector<std::uint8_t> head = {lead,
                                      status,
                                      code,
                                      static_cast<std::uint8_t>(address >> 16),
                                      static_cast<std::uint8_t>(address >> 8),
                                      static_cast<std::uint8_t>(address)};
    // Below 4 bytes there is no CRC at all: length 3 is just lead, status and code.
    if (length < 4) {
        head.resize(length);
        return head;
    }
    const std::size_t body = length - 2;
    // For length 5, body 3 keeps lead, status and code and adds a CRC over status and code. For
    // length 6000, the six header bytes are followed by filler 6..5997, each the low byte of its
    // index, and then the CRC.
    head.resize(std::min(head.size(), body));
    for (std::size_t i = head.size(); i < body; ++i) head.push_back(static_cast<std::uint8_t>(i));
    AppendCrc(head);
    return head;
}

std::vector<std::uint8_t> MakeBlockReply(const Fault& fault, std::uint32_t address) {
    switch (fault.shape) {
        case ReplyShape::Valid:
            return MakeReply(LeadByte, 0x00, 0, address, BlockReplyLength);
        case ReplyShape::Silence:
        case ReplyShape::HangUp:
            return {};
        case ReplyShape::Short:
        case ReplyShape::Oversized:
            return MakeReply(LeadByte, 0x00, 0, address, fault.length);
        case ReplyShape::WrongLead:
            return MakeReply(fault.lead, 0x00, 0, address, BlockReplyLength);
        case ReplyShape::BadCrc: {
            std::vector<std::uint8_t> reply = MakeReply(LeadByte, 0x00, 0, address, BlockReplyLength);
            // The last byte is the CRC's high byte; XOR with 0x5A changes it while keeping the
            // length at 8.
            reply.back() = static_cast<std::uint8_t>(reply.back() ^ 0x5A);
            return reply;
        }
        case ReplyShape::Failed:
            return MakeReply(LeadByte, fault.status, fault.code, address, BlockReplyLength);
        case ReplyShape::Raw:
            return fault.bytes;
    }
    return {};
}

StartReply StartAnswer(StartReply planned, const FlashCheck& check) {
    if (planned != StartReply::Checked) return planned;
    return check.Passed() ? StartReply::Success : StartReply::Failure;
}

std::vector<std::uint8_t> MakeStartReply(StartReply answer) {
    auto withCrc = [](std::uint8_t lead, std::uint8_t verdict) {
        std::vector<std::uint8_t> bytes = {lead, verdict};
        AppendCrc(bytes);
        return bytes;
    };
    switch (answer) {
        case StartReply::Checked: break;
        case StartReply::Success: return withCrc(LeadByte, 0xBB);
        case StartReply::None: return {};
        case StartReply::OneByte: return {0xBB};
        case StartReply::Lead55: return withCrc(0x55, 0xBB);
        case StartReply::Failure: return withCrc(LeadByte, 0xEE);
    }
    // This is reached only for Checked, which must go through StartAnswer() first.
    throw std::logic_error("the start reply is settled before its bytes are made");
}

}  // namespace devsim
