// The reply checks and the reply collection on arbitrary bytes. The input's first byte picks
// the part: the checks over a reply of any length and contents, or the collection from a
// port whose bytes and their arrival times come from the rest of the input.
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "programming/block_protocol.h"
#include "tests/programming/fakes.h"

namespace {

// Hands out the input a piece at a time; past its end it gives zeros.
class InputReader {
 public:
  InputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::uint16_t Word() {
    const std::uint16_t high = Byte();
    return static_cast<std::uint16_t>((high << 8) | Byte());
  }
  bool Empty() const { return pos_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

struct Verdicts {
  BlockReplyCheck block;
  StartOutcome start;
  bool operator==(const Verdicts& other) const {
    return block.outcome == other.block.outcome && block.errorCode == other.block.errorCode &&
           start == other.start;
  }
};

// Both checks with everything past ReplyLength poisoned, so a read there is reported.
Verdicts CheckWithTailPoisoned() {
  std::uint8_t* tail = ReplyBuffer + ReplyLength;
  const std::size_t tailSize = ReplyBufferSize - ReplyLength;
  ASAN_POISON_MEMORY_REGION(tail, tailSize);
  const Verdicts verdicts{CheckBlockReply(), CheckStartReply()};
  ASAN_UNPOISON_MEMORY_REGION(tail, tailSize);
  return verdicts;
}

// The checks may look at ReplyLength bytes only: the verdicts stay the same whatever lies
// beyond them (poisoning alone misses a read inside the last partly used 8-byte granule).
void FuzzChecks(InputReader& input) {
  ReplyLength = static_cast<std::uint16_t>(input.Word() % (ReplyBufferSize + 1));
  const std::uint8_t fill = input.Byte();
  const bool sealWithCrc = (fill & 1) != 0;
  for (std::size_t i = 0; i < ReplyLength; ++i) ReplyBuffer[i] = input.Empty() ? fill : input.Byte();
  // Most random replies fail the CRC; sealing some of them reaches the status and its code.
  if (sealWithCrc && ReplyLength >= 3) {
    const std::uint16_t crc = ModbusCrc(ReplyBuffer + 1, ReplyLength - 3u);
    ReplyBuffer[ReplyLength - 2] = static_cast<std::uint8_t>(crc & 0xFF);
    ReplyBuffer[ReplyLength - 1] = static_cast<std::uint8_t>(crc >> 8);
  }
  std::memset(ReplyBuffer + ReplyLength, 0x00, ReplyBufferSize - ReplyLength);
  const Verdicts withZeros = CheckWithTailPoisoned();
  std::memset(ReplyBuffer + ReplyLength, 0xBB, ReplyBufferSize - ReplyLength);
  const Verdicts withOthers = CheckWithTailPoisoned();
  Require(withZeros == withOthers);
  if (ReplyLength < 8) Require(withZeros.block.outcome == BlockOutcome::Short);
  if (ReplyLength == 0) Require(withZeros.start == StartOutcome::NoAnswer);
  if (withZeros.block.outcome != BlockOutcome::Failed) Require(withZeros.block.errorCode == 0);
}

// Bytes that wait before the collection starts (noise, an early answer), then bursts, each
// after a gap of its own. A burst may repeat its bytes, so a short input can flood the line.
void FuzzCollection(InputReader& input) {
  const std::uint8_t setup = input.Byte();
  const std::uint32_t start = (setup & 1) ? 0xFFFFFF00u + input.Byte() : input.Word();
  const std::uint32_t step = 1u + ((setup >> 1) & 3u);
  FakeClock clock(start, step);
  FakePort port(clock);
  const std::size_t caps[] = {SIZE_MAX, 4095, 1 + static_cast<std::size_t>(setup >> 4)};
  port.pendingCap = caps[((setup >> 3) & 1) + ((setup >> 7) & 1)];

  Bytes early(input.Byte() % 16u, 0x55);
  port.Schedule({{0, early}});

  Bytes stream;  // what arrives after the collection started, in order
  std::vector<std::size_t> boundaries{0};
  std::vector<FakePort::Arrival> arrivals;
  std::uint32_t at = 1;
  while (!input.Empty() && arrivals.size() < 64) {
    at += input.Byte();
    const std::uint8_t count = input.Byte();
    const std::size_t repeat = (count & 0x80) ? 64 : 1;
    Bytes burst;
    for (std::size_t i = 0; i < (count & 0x7Fu) && !input.Empty(); ++i) burst.push_back(input.Byte());
    Bytes bytes;
    for (std::size_t r = 0; r < repeat; ++r) bytes.insert(bytes.end(), burst.begin(), burst.end());
    if (bytes.empty()) continue;
    stream.insert(stream.end(), bytes.begin(), bytes.end());
    boundaries.push_back(stream.size());
    arrivals.push_back({at, bytes});
  }
  port.Schedule(arrivals);

  const std::uint16_t length = ReadReply(port, clock);
  Require(length == ReplyLength);
  Require(length <= ReplyBufferSize);
  Require(port.purged >= early.size());
  // The reply is what arrived from the start of some burst on, in order, nothing invented.
  bool found = length == 0;
  for (std::size_t b = 0; !found && b < boundaries.size(); ++b) {
    const std::size_t from = boundaries[b];
    found = from + length <= stream.size() &&
            std::equal(ReplyBuffer, ReplyBuffer + length, stream.begin() + static_cast<std::ptrdiff_t>(from));
  }
  Require(found);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputReader input(data, size);
  if (input.Byte() & 1) {
    FuzzCollection(input);
  } else {
    FuzzChecks(input);
  }
  return 0;
}
