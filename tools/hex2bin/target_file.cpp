#include "tools/hex2bin/target_file.h"

#include <algorithm>
#include <vector>

namespace hex2bin {

bool WriteImageBytes(const SparseImage& image, const std::function<bool(std::span<const std::uint8_t>)>& writeAll) {
  std::uint32_t written_to = 0;
  for (const auto& [start, bytes] : image.Runs()) {
    for (std::uint32_t gap = start - written_to; gap > 0;) {
      // Made at the first gap only: an image without one (a linked program's flash usually
      // is) would pay 16 page faults for filling it.
      static const std::vector<std::uint8_t> kErased(65536, 0xFF);
      const auto piece = std::min<std::uint32_t>(gap, static_cast<std::uint32_t>(kErased.size()));
      if (!writeAll(std::span(kErased).first(piece))) return false;
      gap -= piece;
    }
    if (!writeAll(bytes)) return false;
    written_to = start + static_cast<std::uint32_t>(bytes.size());
  }
  return true;
}

}  // namespace hex2bin
