/*
 * Lays out the flat target file from address 0: the gap before each run or extent is written as
 * 0xFF from one shared 64 KiB buffer, then the run's bytes or the extent's copy follow, and
 * `written_to` tracks the end reached so far. The bytes go through callbacks the caller supplies,
 * so each platform's writer chooses the file or stream, and the first failing piece stops the
 * whole write.
 */
#include "tools/hex2bin/target_file.h"

#include <algorithm>
#include <vector>

namespace hex2bin {
namespace {

// Writes `gap` bytes of 0xFF; false as soon as a piece fails.
bool WriteErased(std::uint32_t gap, const std::function<bool(std::span<const std::uint8_t>)>& writeAll) {
  while (gap > 0) {
    // Made at the first gap only: an image without one (a linked program's flash usually
    // is) would pay 16 page faults for filling it.
    static const std::vector<std::uint8_t> kErased(65536, 0xFF);
    // A gap larger than the buffer goes out in pieces; for example, 0x18000 bytes go out as
    // 0x10000 and then 0x8000.
    const auto piece = std::min<std::uint32_t>(gap, static_cast<std::uint32_t>(kErased.size()));
    if (!writeAll(std::span(kErased).first(piece))) return false;
    gap -= piece;
  }
  return true;
}

}  // namespace

bool WriteImageBytes(const SparseImage& image, const std::function<bool(std::span<const std::uint8_t>)>& writeAll) {
  std::uint32_t written_to = 0;
  // This relies on runs coming by rising address, each starting at or after the previous one's
  // end. For example, a 16-byte run at 0x100 followed by one at 0x200 writes a gap of 0x100, then
  // the bytes, then a gap of 0xF0.
  for (const auto& [start, bytes] : image.Runs()) {
    if (!WriteErased(start - written_to, writeAll) || !writeAll(bytes)) return false;
    written_to = start + static_cast<std::uint32_t>(bytes.size());
  }
  return true;
}

std::optional<CopyFault> WriteExtentBytes(std::span<const ElfExtent> extents, const PutBytes& put,
                                          const std::function<std::optional<CopyFault>(const ElfExtent&)>& copy) {
  std::uint32_t written_to = 0;
  std::optional<CopyFault> fault;
  // This keeps put's fault and reports success only when there is none, so a false from
  // WriteErased is returned as the fault that caused it.
  const auto write_all = [&](std::span<const std::uint8_t> bytes) { return !(fault = put(bytes)); };
  for (const auto& extent : extents) {
    if (!WriteErased(extent.address - written_to, write_all)) return fault;
    if (auto copied = copy(extent)) return copied;
    written_to = extent.address + extent.size;
  }
  return std::nullopt;
}

std::optional<CopyFault> CopyThroughMemory(const SourceFile& source, std::uint64_t offset, std::size_t count,
                                           const PutBytes& put) {
  // The buffer is never larger than the copy; a count of zero gives an empty buffer, and the loop
  // does not run.
  std::vector<char> buffer(std::min<std::size_t>(count, 65536));
  while (count > 0) {
    const auto piece = std::span(buffer).first(std::min(count, buffer.size()));
    if (auto fault = source.ReadAt(offset, piece)) return CopyFault{false, std::move(*fault)};
    if (auto fault = put(std::span(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()))) return fault;
    offset += piece.size();
    count -= piece.size();
  }
  return std::nullopt;
}

}  // namespace hex2bin
