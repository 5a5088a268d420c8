#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "tools/devsim/frame_assembler.h"

// The bytes the device has still to send, each with the moment it is due. With a byte time
// set, the schedule behaves as a line: one byte per byte time, never two at once, so the
// writer sends whatever is due in chunks against absolute deadlines.
namespace devsim {

class OutputSchedule {
public:
    enum class Tag { None, BlockReplyEnd, StartReplyEnd };

    explicit OutputSchedule(std::chrono::nanoseconds byteTime) : byteTime_(byteTime) {}

    // Queues `bytes` from `start` on, cut into gapsMs.size() + 1 pieces of near-equal size
    // with the given pauses between them. The last byte carries `tag`.
    void Add(std::span<const std::uint8_t> bytes, SteadyTime start,
             std::span<const std::uint32_t> gapsMs, Tag tag);
    std::optional<SteadyTime> NextDue() const;
    // The bytes due by `now`, in order.
    std::vector<std::uint8_t> Due(SteadyTime now) const;
    // Removes the first `count` bytes; returns the tags they carried.
    std::vector<Tag> Consume(std::size_t count);
    void Clear() { queue_.clear(); }

private:
    struct Entry {
        std::uint8_t value;
        Tag tag;
    };
    std::chrono::nanoseconds byteTime_;
    std::multimap<SteadyTime, Entry> queue_;  // equal times keep their order of insertion
    std::optional<SteadyTime> lineFree_;      // when the paced line can take its next byte
};

}  // namespace devsim
