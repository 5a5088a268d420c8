/*
 * Keeps an image's bytes as a map from start address to runs of consecutive bytes. Write extends
 * the last run when the bytes follow it directly; otherwise it checks every run the bytes meet for
 * a differing value and, only when there is none, fills the gaps between runs. Refer keeps a span
 * uncopied when it meets no run, and otherwise falls back to Write. Place, behind PlaceBytes and
 * ReferBytes, applies the 16 MiB limit and the flash-only rules and puts a conflict into words.
 */
#include "tools/hex2bin/sparse_image.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "tools/hex2bin/hex_number.h"

namespace hex2bin {
namespace {

// The helpers take the map and its iterators as they come: the run type is the image's own.
template <class Iterator>
std::uint32_t RunEnd(Iterator run) {
  return run->first + static_cast<std::uint32_t>(run->second.Size());
}

// The first run that ends at or after `address`: the one holding it, the one ending right
// before it (so a write can extend it), or else the first run after it.
template <class Runs>
auto FirstRunReaching(const Runs& runs, std::uint32_t address) {
  // upper_bound gives the first run starting after address, and the run before it is taken instead
  // when it reaches address. With runs at 0x00 (16 bytes) and 0x40, address 0x10 returns the first
  // run, which ends there, and 0x20 returns the run at 0x40.
  auto run = runs.upper_bound(address);
  if (run != runs.begin() && RunEnd(std::prev(run)) >= address) --run;
  return run;
}

}  // namespace

std::optional<Conflict> SparseImage::FindConflict(std::uint32_t address,
                                                  std::span<const std::uint8_t> bytes) const {
  const std::uint32_t end = address + static_cast<std::uint32_t>(bytes.size());
  // A run that only touches the start gives an empty from-to range and is passed over.
  for (auto run = FirstRunReaching(runs_, address); run != runs_.end() && run->first < end; ++run) {
    const std::uint32_t from = std::max(address, run->first);
    const std::uint32_t to = std::min(end, RunEnd(run));
    for (std::uint32_t a = from; a < to; ++a) {
      const std::uint8_t earlier = run->second.Get()[a - run->first];
      const std::uint8_t later = bytes[a - address];
      if (earlier != later) return Conflict{a, earlier, later};
    }
  }
  return std::nullopt;
}

std::optional<Conflict> SparseImage::Write(std::uint32_t address,
                                           std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return std::nullopt;
  // The usual file writes in rising order: bytes right after the last run meet nothing.
  if (!runs_.empty()) {
    auto& [start, last] = *std::prev(runs_.end());
    // Nothing lies beyond the last run, so an exact continuation of it cannot conflict; Own copies
    // referred bytes first.
    if (start + last.Size() == address) {
      Bytes& data = last.Own();
      data.insert(data.end(), bytes.begin(), bytes.end());
      return std::nullopt;
    }
  }
  // Checked before anything changes, so a conflict leaves the image as it was.
  if (auto conflict = FindConflict(address, bytes)) return conflict;

  const std::uint32_t end = address + static_cast<std::uint32_t>(bytes.size());
  std::uint32_t cursor = address;
  auto run = runs_.begin();
  {
    const auto reaching = FirstRunReaching(runs_, address);
    // FirstRunReaching returns a const iterator; erasing the empty range turns it into a mutable
    // one at the same place.
    run = runs_.erase(reaching, reaching);  // the same position, as a mutable iterator
  }
  while (cursor < end) {
    if (run != runs_.end() && run->first <= cursor) {
      // Already written with the same values: skip it.
      cursor = std::min(end, std::max(cursor, RunEnd(run)));
      ++run;
      continue;
    }
    const std::uint32_t gap_end = run == runs_.end() ? end : std::min(end, run->first);
    const auto piece = bytes.subspan(cursor - address, gap_end - cursor);
    // A gap that starts where the previous run ends is appended to that run. With runs 0x00-0x10
    // and 0x20-0x30, writing 0x08-0x28 skips 0x08-0x10, appends 0x10-0x20 to the first run and
    // skips 0x20-0x28.
    if (run != runs_.begin() && RunEnd(std::prev(run)) == cursor) {
      Bytes& data = std::prev(run)->second.Own();
      data.insert(data.end(), piece.begin(), piece.end());
    } else {
      Bytes data;
      // Only the first run of an empty image reserves room for the expected total, capped at what
      // lies below AddressLimit.
      if (runs_.empty()) data.reserve(std::min<std::size_t>(expected_bytes_, AddressLimit - cursor));
      data.assign(piece.begin(), piece.end());
      runs_.emplace_hint(run, cursor, Run{std::move(data), {}});
    }
    cursor = gap_end;
  }
  return std::nullopt;
}

std::optional<Conflict> SparseImage::Refer(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  const auto reaching = FirstRunReaching(runs_, address);
  // A run starting at or before the span's end overlaps or touches it, so the span is copied and
  // checked by Write.
  if (bytes.empty() || (reaching != runs_.end() && reaching->first <= address + bytes.size())) {
    return Write(address, bytes);  // it meets what is there: copied and checked as any write
  }
  runs_.emplace_hint(reaching, address, Run{{}, bytes});
  return std::nullopt;
}

std::vector<std::pair<std::uint32_t, SparseImage::View>> SparseImage::Runs() const {
  std::vector<std::pair<std::uint32_t, View>> runs;
  runs.reserve(runs_.size());
  for (const auto& [start, run] : runs_) runs.emplace_back(start, run.Get());
  return runs;
}

std::uint32_t SparseImage::End() const {
  return runs_.empty() ? 0 : RunEnd(std::prev(runs_.end()));
}

namespace {

std::optional<std::string> Place(std::uint64_t address, std::span<const std::uint8_t> bytes, SparseImage& image,
                                 bool refer) {
  if (bytes.empty()) return std::nullopt;
  // The sum is 64-bit and cannot wrap: 0xFFFFF0 with 32 bytes reports 0x1000000, the first address
  // past the limit.
  if (address + bytes.size() > AddressLimit) {
    const auto first_past = std::max<std::uint64_t>(address, AddressLimit);
    return "address " + HexNumber(static_cast<std::uint32_t>(first_past), 6) + " is past the 16 MiB limit";
  }
  if (image.FlashOnly() && !refer) {
    // Bytes for the memories above the flash are only tallied, and still count as placed.
    if (address >= kDataSpace) {
      image.LeftOutBytes().Add(static_cast<std::uint32_t>(address), static_cast<std::uint32_t>(bytes.size()));
      return std::nullopt;
    }
    if (address + bytes.size() > kFlashSize) {
      const auto first_past = std::max<std::uint64_t>(address, kFlashSize);
      return "data at " + HexNumber(static_cast<std::uint32_t>(first_past), 6) + " lies past the " +
             std::to_string(kFlashSize / 1024) + " KiB flash (0x000000-" + HexNumber(kFlashSize - 1, 6) + ")";
    }
  }
  const auto at = static_cast<std::uint32_t>(address);
  const auto conflict = refer ? image.Refer(at, bytes) : image.Write(at, bytes);
  if (!conflict) return std::nullopt;
  return "data at " + HexNumber(conflict->address, 6) + " overlaps earlier data with another value (" +
         HexNumber(conflict->earlier, 2) + " before, " + HexNumber(conflict->later, 2) + " now)";
}

}  // namespace

std::string NoDataFault(const SparseImage& image, const std::string& none) {
  if (image.LeftOutBytes().Empty()) return none;
  return "nothing for the flash: all its data is for " + image.LeftOutBytes().Text();
}

std::optional<std::string> PlaceBytes(std::uint64_t address, std::span<const std::uint8_t> bytes,
                                      SparseImage& image) {
  return Place(address, bytes, image, false);
}

std::optional<std::string> ReferBytes(std::uint64_t address, std::span<const std::uint8_t> bytes,
                                      SparseImage& image) {
  return Place(address, bytes, image, true);
}

}  // namespace hex2bin
