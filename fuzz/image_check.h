#pragma once
// What every reader of the converter must leave in its image: runs that never overlap and
// stay below the 16 MiB limit, and an end that is the last run's. Gives the bytes by address.
#include <cstdint>
#include <map>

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
