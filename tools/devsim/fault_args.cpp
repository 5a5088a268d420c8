/*
 * Turns the text of the fault and start-reply options into rules and answers for the simulator.
 * ParseFaultRule splits at the first '=': the part before picks every block, one address, or one
 * attempt at an address; the part after is split on '+', and each piece, split again on ',', sets
 * fields of one shared Fault in turn. AddFaultRule then hands the finished rule to a FaultPlan
 * according to its Where. ParseNumber reads every numeric value.
 */
#include "tools/devsim/fault_args.h"

#include <charconv>
#include <stdexcept>
#include <string>
#include <vector>

namespace devsim {
namespace {

// Always returns at least one part: empty text gives one empty part, and "a,,b" gives "a", "",
// "b". Empty parts reach ParseNumber, which rejects them.
std::vector<std::string_view> SplitOn(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

std::uint8_t ParseByte(std::string_view text) {
    const std::uint32_t value = ParseNumber(text);
    if (value > 0xFF) throw std::invalid_argument("not a byte: " + std::string(text));
    return static_cast<std::uint8_t>(value);
}

void ApplyWhat(Fault& fault, std::string_view what) {
    const std::vector<std::string_view> words = SplitOn(what, ',');
    const std::string_view name = words[0];
    // words is never empty, so words[0] is safe; for "failed,7,12" the name is "failed" and args
    // is 2.
    const std::size_t args = words.size() - 1;
    auto arg = [&](std::size_t i) { return words.at(i + 1); };
    auto tooMany = [&](std::size_t most) {
        if (args > most) throw std::invalid_argument("too many values for " + std::string(name));
    };
    if (name == "silence") {
        tooMany(0);
        fault.shape = ReplyShape::Silence;
    } else if (name == "short") {
        tooMany(1);
        fault.shape = ReplyShape::Short;
        fault.length = args > 0 ? ParseNumber(arg(0)) : 7;
    } else if (name == "lead") {
        tooMany(1);
        fault.shape = ReplyShape::WrongLead;
        fault.lead = args > 0 ? ParseByte(arg(0)) : 0x55;
    } else if (name == "crc") {
        tooMany(0);
        fault.shape = ReplyShape::BadCrc;
    } else if (name == "failed") {
        tooMany(2);
        fault.shape = ReplyShape::Failed;
        if (args > 0) fault.status = ParseByte(arg(0));
        if (args > 1) fault.code = ParseByte(arg(1));
    } else if (name == "oversize") {
        tooMany(1);
        fault.shape = ReplyShape::Oversized;
        fault.length = args > 0 ? ParseNumber(arg(0)) : 6000;
    } else if (name == "hangup") {
        tooMany(0);
        fault.shape = ReplyShape::HangUp;
    } else if (name == "split") {
        fault.gapsMs.clear();
        for (std::size_t i = 0; i < args; ++i) fault.gapsMs.push_back(ParseNumber(arg(i)));
        if (args == 0) fault.gapsMs = {1, 5, 8};
    } else if (name == "late") {
        tooMany(1);
        fault.delayMs = args > 0 ? ParseNumber(arg(0)) : 350;
    } else if (name == "early") {
        // The first value is the delay and the rest are bytes, so "early,20" keeps the default
        // bytes 0x11, 0x22, 0x33.
        fault.delayMs = args > 0 ? ParseNumber(arg(0)) : 50;
        fault.earlyBytes.clear();
        for (std::size_t i = 1; i < args; ++i) fault.earlyBytes.push_back(ParseByte(arg(i)));
        if (fault.earlyBytes.empty()) fault.earlyBytes = {0x11, 0x22, 0x33};
    } else {
        throw std::invalid_argument("unknown fault: " + std::string(name));
    }
}

}  // namespace

std::uint32_t ParseNumber(std::string_view text) {
    int base = 10;
    // The prefix is removed before the emptiness check, so "0x" alone is rejected as not a number.
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
        base = 16;
    }
    std::uint32_t value = 0;
    // from_chars fails on values past 32 bits and on a leading sign; the end check rejects
    // trailing text such as "12ms".
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        throw std::invalid_argument("not a number: " + std::string(text));
    return value;
}

FaultRule ParseFaultRule(std::string_view text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos)
        throw std::invalid_argument("a fault reads WHERE=WHAT: " + std::string(text));
    FaultRule rule;
    const std::string_view where = text.substr(0, equals);
    // "all" keeps the default EveryBlock. "0x3DF00:1" gives address 0x3DF00, attempt 1 and
    // Where::Attempt; "0x3DF00" alone gives Where::Block.
    if (where != "all") {
        const std::vector<std::string_view> parts = SplitOn(where, ':');
        if (parts.size() > 2) throw std::invalid_argument("bad block: " + std::string(where));
        rule.address = ParseNumber(parts[0]);
        rule.where = FaultRule::Where::Block;
        if (parts.size() == 2) {
            rule.attempt = ParseNumber(parts[1]);
            if (rule.attempt == 0) throw std::invalid_argument("attempts count from 1");
            rule.where = FaultRule::Where::Attempt;
        }
    }
    // Every WHAT edits the same rule.fault in order, so a later piece overwrites any field an
    // earlier one set.
    for (std::string_view what : SplitOn(text.substr(equals + 1), '+')) ApplyWhat(rule.fault, what);
    return rule;
}

void AddFaultRule(FaultPlan& plan, const FaultRule& rule) {
    switch (rule.where) {
        case FaultRule::Where::EveryBlock:
            // The lambda holds its own copy of the fault and ignores both arguments, so every
            // block and attempt gets the same fault.
            plan.SetRule([fault = rule.fault](std::uint32_t, std::uint32_t) { return fault; });
            break;
        case FaultRule::Where::Block: plan.Always(rule.address, rule.fault); break;
        case FaultRule::Where::Attempt: plan.At(rule.address, rule.attempt, rule.fault); break;
    }
}

StartReply ParseStartReply(std::string_view text) {
    if (text == "check") return StartReply::Checked;
    if (text == "success") return StartReply::Success;
    if (text == "none") return StartReply::None;
    if (text == "one") return StartReply::OneByte;
    if (text == "lead55") return StartReply::Lead55;
    if (text == "fail") return StartReply::Failure;
    throw std::invalid_argument("unknown start reply: " + std::string(text));
}

}  // namespace devsim
