#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tools/hex2bin/memory_map.h"
#include "tools/hex2bin/present_memory.h"

namespace hex2bin {

// The addresses a converted image may cover: 0 up to, not including, 16 MiB.
inline constexpr std::uint32_t AddressLimit = 0x1000000;

// A byte that a later record wrote with another value than an earlier one.
struct Conflict {
  std::uint32_t address;
  std::uint8_t earlier;
  std::uint8_t later;
};

// The bytes written so far, kept as runs of consecutive addresses, so a file with data at
// 0 and at 0x810000 costs memory for its data only. Writes in rising order, as every
// converter writes them, extend the last run in place. A run may instead refer to bytes the
// caller keeps (Refer), so an ELF file's segments are written out without a copy.
class SparseImage {
 public:
  // Writing the same value again is fine; another value is a conflict, and then nothing of
  // `bytes` is kept. The caller keeps every address below AddressLimit.
  std::optional<Conflict> Write(std::uint32_t address, std::span<const std::uint8_t> bytes);

  // As Write, but bytes that meet no run already there are kept without a copy: the image
  // then refers to them, so they must outlive it (an ELF file's segments, straight from the
  // file's text). A later Write next to or over them copies them first.
  std::optional<Conflict> Refer(std::uint32_t address, std::span<const std::uint8_t> bytes);

  // How many bytes the writes will likely bring; the first run is sized for them, so the
  // usual file, one run written in rising order, is never copied while it grows.
  void ExpectBytes(std::size_t count) { expected_bytes_ = count; }

  // From now on PlaceBytes keeps only what is for the device's flash, as the converter reads
  // a record text: bytes for the memories above it (EEPROM, fuses, lock bits, signature at
  // kDataSpace and up) are left out and tallied, and bytes past the 256 KiB flash below
  // them are a fault, as in an ELF file.
  void KeepFlashOnly() { flash_only_ = true; }
  bool FlashOnly() const { return flash_only_; }
  LeftOut& LeftOutBytes() { return left_out_; }
  const LeftOut& LeftOutBytes() const { return left_out_; }

  bool Empty() const { return runs_.empty(); }
  // One past the highest address written; 0 when nothing was written.
  std::uint32_t End() const;

  // Runs by start address; adjacent runs may touch but never overlap.
  using View = std::span<const std::uint8_t>;
  std::vector<std::pair<std::uint32_t, View>> Runs() const;

 private:
  using Bytes = std::vector<std::uint8_t, PresentAllocator<std::uint8_t>>;
  // A run's bytes: its own, or those Refer was given (then `owned` is empty).
  struct Run {
    Bytes owned;
    View referred;
    View Get() const { return referred.empty() ? View(owned) : referred; }
    std::size_t Size() const { return Get().size(); }
    // The run's own bytes, copied from those it referred to when it had none.
    Bytes& Own() {
      if (!referred.empty()) [[unlikely]] {
        owned.assign(referred.begin(), referred.end());
        referred = {};
      }
      return owned;
    }
  };

  std::optional<Conflict> FindConflict(std::uint32_t address,
                                       std::span<const std::uint8_t> bytes) const;
  std::map<std::uint32_t, Run> runs_;
  std::size_t expected_bytes_ = 0;
  bool flash_only_ = false;
  LeftOut left_out_;
};

// The fault of a record text whose data all lay in memories that are left out, or the
// plain one when it had none at all: `none` is "no data before the end-of-file record".
std::string NoDataFault(const SparseImage& image, const std::string& none);

// Writes `bytes` at `address` as a reader of a file places them; on a fault returns it in
// words: "address 0x1000000 is past the 16 MiB limit", "data at 0x000012 overlaps earlier
// data with another value (0x03 before, 0x09 now)".
std::optional<std::string> PlaceBytes(std::uint64_t address, std::span<const std::uint8_t> bytes,
                                      SparseImage& image);
// The same through Refer: `bytes` must outlive the image.
std::optional<std::string> ReferBytes(std::uint64_t address, std::span<const std::uint8_t> bytes,
                                      SparseImage& image);

}  // namespace hex2bin
