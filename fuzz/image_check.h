#pragma once
// What every reader of the converter must leave in its image: runs that never overlap and
// stay below the 16 MiB limit, and an end that is the last run's. Gives the bytes by address.
#include <cstdint>
#include <map>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "tools/hex2bin/sparse_image.h"

using ByteMap = std::map<std::uint32_t, std::uint8_t>;

inline ByteMap CheckedBytes(const hex2bin::SparseImage& image) {
  ByteMap bytes;
  std::uint64_t previous_end = 0;
  for (const auto& [start, run] : image.Runs()) {
    Require(!run.empty());
    Require(start >= previous_end);  // runs may touch, never overlap
    previous_end = static_cast<std::uint64_t>(start) + run.size();
    Require(previous_end <= hex2bin::AddressLimit);
    for (std::size_t i = 0; i < run.size(); ++i) bytes[start + static_cast<std::uint32_t>(i)] = run[i];
  }
  Require(image.End() == previous_end);
  return bytes;
}

// The same text read as the converter reads a record file, keeping only what is for flash:
// where the plain read succeeded with `plain`, data past the flash below the memories above
// it must be refused, a text with nothing below them too, and otherwise the image must be
// the plain one's bytes below the flash, and nothing else.
template <class Parse>
void CheckFlashOnly(std::string_view text, const ByteMap& plain, const Parse& parse) {
  hex2bin::SparseImage flash;
  flash.KeepFlashOnly();
  const bool refused = parse(text, flash).has_value();
  bool past_flash = false;
  ByteMap below;
  for (const auto& [address, byte] : plain) {
    if (address < hex2bin::kFlashSize) below[address] = byte;
    else if (address < hex2bin::kDataSpace) past_flash = true;
  }
  if (past_flash || below.empty()) {
    Require(refused);
    return;
  }
  Require(!refused);
  Require(CheckedBytes(flash) == below);
}
