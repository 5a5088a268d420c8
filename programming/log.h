#pragma once
#include <cstddef>
#include <string>
#include <vector>

// The operator's log: a list of whole lines (UTF-8). Every part reports by appending;
// the converter runner also reads and deletes lines to join a line split between reads.
class Log {
public:
    virtual ~Log() = default;
    virtual void AppendLine(const std::string& line) = 0;
    virtual std::size_t LineCount() const = 0;
    virtual std::string LineAt(std::size_t index) const = 0;
    virtual void DeleteLine(std::size_t index) = 0;
    virtual void AppendLines(const std::vector<std::string>& lines) = 0;
};

// A log held in memory; the tests' log, and the model the window's log follows.
class MemoryLog final : public Log {
public:
    void AppendLine(const std::string& line) override { lines_.push_back(line); }
    std::size_t LineCount() const override { return lines_.size(); }
    std::string LineAt(std::size_t index) const override { return lines_.at(index); }
    void DeleteLine(std::size_t index) override;
    void AppendLines(const std::vector<std::string>& lines) override;
    const std::vector<std::string>& Lines() const { return lines_; }
    void Clear() { lines_.clear(); }

private:
    std::vector<std::string> lines_;
};
