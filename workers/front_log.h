#pragma once
// The log of a front end that has no memo: each line goes on to a sink once it is settled.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "programming/log.h"

class FrontLog final : public Log {
public:
    using Sink = std::function<void(const std::string& line)>;
    // With `holdLast`, the last line waits until another follows or Settle() is called: the
    // converter runner takes the last line back to join it with the next piece of output.
    FrontLog(Sink sink, bool holdLast) : sink_(std::move(sink)), holdLast_(holdLast) {}

    void AppendLine(const std::string& line) override;
    std::size_t LineCount() const override { return lines_.size(); }
    std::string LineAt(std::size_t index) const override { return lines_.at(index); }
    void DeleteLine(std::size_t index) override;
    void AppendLines(const std::vector<std::string>& lines) override;

    // Passes on every line still held.
    void Settle();
    // The last line, or "" for an empty log.
    std::string LastLine() const { return lines_.empty() ? std::string() : lines_.back(); }

private:
    void PassSettled();

    Sink sink_;
    bool holdLast_;
    std::vector<std::string> lines_;
    std::size_t passed_ = 0;  // lines_[0, passed_) have gone to the sink
};
