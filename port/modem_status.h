#pragma once
// The modem lines a port reports (DSR, CD, CTS, RI): a fixture wires a lid switch or a pin of
// the board to one of them, so that the line tells whether a board is there. The bits are the
// ones RFC 2217's NOTIFY-MODEMSTATE carries, which Windows' MS_*_ON values share.
#include <optional>
#include <string_view>

enum ModemStatusLine : unsigned int { kStatusCts = 0x10, kStatusDsr = 0x20, kStatusRi = 0x40, kStatusCd = 0x80 };
inline constexpr unsigned int kStatusLines = kStatusCts | kStatusDsr | kStatusRi | kStatusCd;

// "DSR", "CD", "CTS", "RI".
const char* ModemStatusName(ModemStatusLine line);
// "dsr", "cd", "cts", "ri" (any case); nothing for any other word.
std::optional<ModemStatusLine> ParseModemStatusLine(std::string_view name);
