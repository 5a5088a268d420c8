// The converter's output cut into chunks at points the input chooses, as the pipe may hand
// it over. Joining the chunks into the log must neither lose nor double a byte, and must
// give the lines one whole chunk gives, except where a CR LF is cut in two: that is two
// line ends, as a CR alone and an LF alone each end a line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "image/converter_lines.h"
#include "programming/log.h"

namespace {

// The tool's own line, logged before the converter starts; the converter's output must
// never be joined onto it.
const std::string kLineBefore = "Загружаю файл: main.hex";

std::string WithoutLineEnds(std::string_view text) {
  std::string out;
  for (const char c : text)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

std::string Concatenated(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line;
  return out;
}

}  // namespace

// Input: a count of cut points, the cut points (one byte each, taken modulo the text's
// length), then the text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t cutCount = std::min<std::size_t>(data[0] % 16u, size - 1);
  const std::string_view text(reinterpret_cast<const char*>(data) + 1 + cutCount, size - 1 - cutCount);
  if (text.empty()) return 0;
  std::set<std::size_t> cuts;
  for (std::size_t i = 0; i < cutCount; ++i) {
    const std::size_t at = data[1 + i] % text.size();
    if (at > 0) cuts.insert(at);
  }

  // The pipe never hands over an empty chunk.
  std::vector<std::string_view> chunks;
  std::size_t from = 0;
  for (const std::size_t at : cuts) {
    chunks.push_back(text.substr(from, at - from));
    from = at;
  }
  chunks.push_back(text.substr(from));

  MemoryLog log;
  log.AppendLine(kLineBefore);
  std::string_view previous;
  for (const auto chunk : chunks) {
    JoinChunkIntoLog(previous, chunk, log);
    previous = chunk;
  }

  // No byte lost, none doubled: the logged bytes are the visible bytes of every chunk (up to
  // its first NUL) without their line ends. Joining moves bytes between lines, never more.
  std::string visible;
  for (const auto chunk : chunks) visible += WithoutLineEnds(chunk.substr(0, chunk.find('\0')));
  Require(Concatenated(log.Lines()) == kLineBefore + visible);
  for (const auto& line : log.Lines()) Require(line.find_first_of("\r\n") == std::string::npos);

  // A NUL hides the rest of its chunk but the chunk's raw last byte still decides whether the
  // next one joins on; without a NUL the lines must not depend on the cut points.
  if (text.find('\0') != std::string_view::npos) return 0;
  Require(log.Lines().front() == kLineBefore);
  std::vector<std::string> expected{kLineBefore};
  std::size_t segmentStart = 0;
  for (const std::size_t at : cuts) {
    if (text[at - 1] != '\r' || text[at] != '\n') continue;
    for (auto& line : SplitChunk(text.substr(segmentStart, at - segmentStart))) expected.push_back(line);
    segmentStart = at;
  }
  for (auto& line : SplitChunk(text.substr(segmentStart))) expected.push_back(line);
  Require(log.Lines() == expected);
  return 0;
}
