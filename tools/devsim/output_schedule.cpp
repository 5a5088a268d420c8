/*
 * Turns each reply into timed bytes in a multimap keyed by due time. The writer asks NextDue()
 * when to wake, reads Due(), then calls Consume() for as many bytes as it managed to write.
 */
#include "tools/devsim/output_schedule.h"

#include <algorithm>

namespace devsim {

void OutputSchedule::Add(std::span<const std::uint8_t> bytes, SteadyTime start,
                         std::span<const std::uint32_t> gapsMs, Tag tag) {
    if (bytes.empty()) return;
    // There are never more pieces than bytes: 2 bytes with 3 gaps give 2 pieces, and only the
    // first gap separates them.
    const std::size_t pieces = std::min(gapsMs.size() + 1, bytes.size());
    SteadyTime pieceStart = start;
    std::size_t next = 0;
    // For example, 10 bytes in 3 pieces: 10 / 3 = 3 with remainder 1, so the pieces hold 4, 3 and
    // 3 bytes.
    for (std::size_t piece = 0; piece < pieces; ++piece) {
        // Spread the remainder over the first pieces so no piece is empty.
        const std::size_t size = bytes.size() / pieces + (piece < bytes.size() % pieces ? 1 : 0);
        SteadyTime due = pieceStart;
        for (std::size_t k = 0; k < size; ++k, ++next) {
            if (byteTime_.count() > 0) {
                // On a paced line a byte never leaves before the previous one, even one queued by
                // an earlier Add(), so replies queued back to back follow each other instead of
                // overlapping.
                if (lineFree_ && *lineFree_ > due) due = *lineFree_;
                lineFree_ = due + byteTime_;
            }
            const bool last = next + 1 == bytes.size();
            queue_.emplace(due, Entry{bytes[next], last ? tag : Tag::None});
            if (byteTime_.count() > 0) due += byteTime_;
        }
        if (piece < gapsMs.size()) {
            // A pause on a paced line begins when the piece's last byte has left.
            pieceStart = (byteTime_.count() > 0 ? due : pieceStart) +
                         std::chrono::milliseconds(gapsMs[piece]);
        }
    }
}

std::optional<SteadyTime> OutputSchedule::NextDue() const {
    if (queue_.empty()) return std::nullopt;
    return queue_.begin()->first;
}

// Due() only reads; bytes stay queued until Consume() removes them, so after a short write the
// rest are still due.
std::vector<std::uint8_t> OutputSchedule::Due(SteadyTime now) const {
    std::vector<std::uint8_t> due;
    for (auto it = queue_.begin(); it != queue_.end() && it->first <= now; ++it)
        due.push_back(it->second.value);
    return due;
}

std::vector<OutputSchedule::Tag> OutputSchedule::Consume(std::size_t count) {
    std::vector<Tag> tags;
    for (std::size_t i = 0; i < count && !queue_.empty(); ++i) {
        if (queue_.begin()->second.tag != Tag::None) tags.push_back(queue_.begin()->second.tag);
        queue_.erase(queue_.begin());
    }
    return tags;
}

}  // namespace devsim
