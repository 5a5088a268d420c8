/*
 * Implements MemoryLog's out-of-line edits: a checked single-line delete and a bulk append at the
 * end.
 */
#include "programming/log.h"

#include <stdexcept>

void MemoryLog::DeleteLine(std::size_t index) {
    if (index >= lines_.size()) throw std::out_of_range("log line index");
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(index));
}

void MemoryLog::AppendLines(const std::vector<std::string>& lines) {
    lines_.insert(lines_.end(), lines.begin(), lines.end());
}
