#pragma once
// The timing cases of reply collection, on the fake clock that moves 1 ms per look. Every
// way of waiting between looks must meet the same bounds.
#include <cstdint>
#include <vector>

#include "fakes.h"

struct CollectionCase {
    const char* name;
    std::vector<FakePort::Arrival> arrivals;
    std::size_t length;
    std::uint32_t minMs, maxMs;  // duration on the fake clock
};

inline std::vector<CollectionCase> CollectionTimingCases() {
    const Bytes eight = MakeBlockReply();
    std::vector<FakePort::Arrival> trickle;
    for (std::uint32_t i = 0; i < 60; ++i) trickle.push_back({5 + 9 * i, {0x11}});  // one byte every 9 ms
    return {
        {"silence ends at 300 ms", {}, 0, 300, 303},
        {"reply at once, ends 10 ms after it", {{2, eight}}, 8, 12, 15},
        {"first byte at 250 ms is received", {{250, eight}}, 8, 260, 263},
        {"first byte at 350 ms is too late", {{350, eight}}, 0, 300, 303},
        {"gaps of 1, 5 and 8 ms join into one reply",
         {{5, {0xAA, 0x00}}, {6, {0x00}}, {11, {0x01, 0x02}}, {19, {0x03, 0x04, 0x05}}}, 8, 29, 32},
        {"a 15 ms gap splits it", {{5, {0xAA, 0x00}}, {20, {0x00, 0x01}}}, 2, 15, 18},
        {"a trickle keeps it running past 300 ms", trickle, 60, 545, 552},
    };
}
