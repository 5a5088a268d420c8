/*
 * Keeps every line in memory and passes each line to the sink once, in order. With holdLast, the
 * newest line waits until a later append or Settle().
 */
#include "workers/front_log.h"

#include <stdexcept>

void FrontLog::AppendLine(const std::string& line) {
    lines_.push_back(line);
    PassSettled();
}

void FrontLog::AppendLines(const std::vector<std::string>& lines) {
    lines_.insert(lines_.end(), lines.begin(), lines.end());
    PassSettled();
}

void FrontLog::DeleteLine(std::size_t index) {
    if (index >= lines_.size()) throw std::out_of_range("log line index");
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(index));
    // A line already passed on stays printed; only the count of passed lines follows.
    if (index < passed_) --passed_;
}

void FrontLog::Settle() {
    while (passed_ < lines_.size()) sink_(lines_[passed_++]);
}

void FrontLog::PassSettled() {
    // With holdLast and three lines, settled is 2, so only the first two lines have reached the
    // sink.
    const std::size_t settled = holdLast_ && !lines_.empty() ? lines_.size() - 1 : lines_.size();
    while (passed_ < settled) sink_(lines_[passed_++]);
}
