/*
 * Names the memories the toolchain maps above flash and tallies, per memory, the bytes an image
 * leaves out and their lowest address; Text lists the tallies in address order.
 */
#include "tools/hex2bin/memory_map.h"

#include <algorithm>
#include <iterator>

#include "tools/hex2bin/hex_number.h"

namespace hex2bin {
namespace {

struct Memory {
  std::uint32_t start;
  const char* name;
};
// The table is sorted by start: MemoryOf takes the last start at or below the address, and an
// address below all of them falls to the first entry.
constexpr Memory kMemories[] = {
    {0x800000, "data memory"}, {0x810000, "EEPROM"},    {0x820000, "fuses"},
    {0x830000, "lock bits"},   {0x840000, "signature"}, {0x850000, "user signatures"},
};

const Memory& MemoryOf(std::uint32_t address) {
  const Memory* found = &kMemories[0];
  for (const auto& memory : kMemories) {
    if (address >= memory.start) found = &memory;
  }
  return *found;
}

}  // namespace

const char* MemoryName(std::uint32_t address) {
  return address < kDataSpace ? "memory past the flash" : MemoryOf(address).name;
}

void LeftOut::Add(std::uint32_t address, std::uint32_t count) {
  const Memory& memory = MemoryOf(address);
  // An existing tally is kept as it is, so the min that follows records the lowest address over
  // every call.
  auto [tally, added] = memories_.try_emplace(memory.start, Tally{memory.name, address, 0});
  tally->second.first = std::min(tally->second.first, address);
  tally->second.bytes += count;
}

std::string LeftOut::Text() const {
  std::string text;
  for (const auto& [start, tally] : memories_) {
    text.append(text.empty() ? "" : ", ").append(tally.name).append(" (");
    text.append(std::to_string(tally.bytes)).append(tally.bytes == 1 ? " byte at " : " bytes at ");
    text.append(HexNumber(tally.first, 6)).append(")");
  }
  return text;
}

}  // namespace hex2bin
