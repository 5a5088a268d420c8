/*
 * Builds a plan through chained setters that each return the plan itself, and answers Lookup()
 * from the two tables first and the rule last.
 */
#include "tools/devsim/fault_plan.h"

namespace devsim {

FaultPlan& FaultPlan::At(std::uint32_t address, std::uint32_t attempt, Fault fault) {
    // A second At() for the same address and attempt replaces the first; Always() likewise
    // replaces per address.
    byAttempt_[{address, attempt}] = std::move(fault);
    return *this;
}

FaultPlan& FaultPlan::Always(std::uint32_t address, Fault fault) {
    byAddress_[address] = std::move(fault);
    return *this;
}

FaultPlan& FaultPlan::SetRule(Rule rule) {
    rule_ = std::move(rule);
    return *this;
}

FaultPlan& FaultPlan::HangUpAfter(std::size_t packets) {
    hangUpAfter_ = packets;
    return *this;
}

FaultPlan& FaultPlan::SetStartReply(StartReply reply) {
    startReply_ = reply;
    return *this;
}

Fault FaultPlan::Lookup(std::uint32_t address, std::uint32_t attempt) const {
    if (auto it = byAttempt_.find({address, attempt}); it != byAttempt_.end()) return it->second;
    if (auto it = byAddress_.find(address); it != byAddress_.end()) return it->second;
    if (rule_) {
        // A rule that returns nullopt falls through to no fault, just as when no rule is set.
        if (std::optional<Fault> fault = rule_(address, attempt)) return *fault;
    }
    return Fault::None();
}

}  // namespace devsim
