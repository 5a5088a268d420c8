#pragma once
#include <cstdint>
#include <string_view>

#include "tools/devsim/fault_plan.h"

// The devsim program's fault options in text form.
//
//   WHERE=WHAT[+WHAT...]
//   WHERE: all | ADDRESS | ADDRESS:ATTEMPT      (numbers in decimal or 0x hex; attempt from 1)
//   WHAT:  silence | short[,BYTES] | lead[,BYTE] | crc | failed[,STATUS[,CODE]]
//          | oversize[,BYTES] | hangup | split[,MS...] | late[,MS] | early[,MS[,BYTE...]]
//
// For example "0x3DF00:1=silence", "0=failed,7,12+split,1,5,8", "all=late,350".
namespace devsim {

struct FaultRule {
    enum class Where { EveryBlock, Block, Attempt };
    Where where = Where::EveryBlock;
    std::uint32_t address = 0;
    std::uint32_t attempt = 0;
    Fault fault;
};

// Throws std::invalid_argument naming what it could not read.
FaultRule ParseFaultRule(std::string_view text);
void AddFaultRule(FaultPlan& plan, const FaultRule& rule);
// check | success | none | one | lead55 | fail; throws std::invalid_argument otherwise.
StartReply ParseStartReply(std::string_view text);
// Decimal or 0x hex, the whole text; throws std::invalid_argument otherwise.
std::uint32_t ParseNumber(std::string_view text);

}  // namespace devsim
