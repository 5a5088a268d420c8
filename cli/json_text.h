#pragma once
// The program's JSON as it has always looked: one line, ", " between members and ": " after
// names, times in seconds with three decimals. Text that is not UTF-8 (a file name may hold
// any bytes) has U+FFFD in place of each bad sequence.
#include <nlohmann/json.hpp>

#include <string>

// Floating-point numbers print with three decimals ("12.300"); everything else as JSON does.
std::string JsonText(const nlohmann::ordered_json& value);
