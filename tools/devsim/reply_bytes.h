#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/devsim/fault_plan.h"
#include "tools/devsim/flash_check.h"

// The bytes the device sends back.
namespace devsim {

// A reply `length` bytes long: lead, status, error code, the three address bytes, filler,
// and a CRC over bytes 1..length-3, low byte first (so a CRC over bytes 1..length-1 is 0).
// Replies shorter than 8 bytes keep as much of that layout as fits; from 4 bytes on they
// still end in a CRC over their own bytes.
std::vector<std::uint8_t> MakeReply(std::uint8_t lead, std::uint8_t status, std::uint8_t code,
                                    std::uint32_t address, std::size_t length);

// The reply to an accepted block packet, shaped by `fault` (only its shape and the shape's
// fields; timing is the simulator's business).
std::vector<std::uint8_t> MakeBlockReply(const Fault& fault, std::uint32_t address);

// What the device answers to the start byte: the plan's answer, with Checked settled by the
// check of the flash.
StartReply StartAnswer(StartReply planned, const FlashCheck& check);
// The bytes of an answer that StartAnswer() has settled (never Checked).
std::vector<std::uint8_t> MakeStartReply(StartReply answer);

}  // namespace devsim
