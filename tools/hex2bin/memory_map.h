#pragma once
#include <cstdint>
#include <map>
#include <string>

namespace hex2bin {

// The flash of the device the images are for: its 256 KiB from address 0.
inline constexpr std::uint32_t kFlashSize = 0x40000;
// The toolchain's map: flash from 0, then data memory and the other memories above it
// (EEPROM at 0x810000, fuses at 0x820000, lock bits 0x830000, signature 0x840000).
inline constexpr std::uint32_t kDataSpace = 0x800000;

// "EEPROM", "fuses", ... for an address at or above kDataSpace.
const char* MemoryName(std::uint32_t address);

// What of an image lies in the memories above flash, by memory: how many bytes and the
// lowest address, for the one line that says what was left out.
class LeftOut {
 public:
  void Add(std::uint32_t address, std::uint32_t count);
  bool Empty() const { return memories_.empty(); }
  // "EEPROM (4 bytes at 0x810000), fuses (3 bytes at 0x820000)", by address.
  std::string Text() const;

 private:
  struct Tally {
    const char* name;
    std::uint32_t first;
    std::uint64_t bytes;
  };
  std::map<std::uint32_t, Tally> memories_;  // by the memory's start
};

}  // namespace hex2bin
