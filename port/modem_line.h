#pragma once
// The two modem control lines a board's reset is usually wired to.
enum ModemLine : unsigned int { kLineDtr = 1, kLineRts = 2 };

// "DTR" or "RTS".
inline const char* ModemLineName(ModemLine line) { return line == kLineDtr ? "DTR" : "RTS"; }
