/*
 * Keeps the log as a list of lines, each holding the bytes it was given and the text the box shows
 * for them, and mirrors that list into a MemoText box. Every reader and writer first calls Sync,
 * which re-reads the box only if the operator changed it. Writes either append to the box or
 * rewrite it whole, and each clears the box's modified flag afterwards.
 */
#include "console/win/memo_lines.h"

#include <stdexcept>

namespace {

constexpr const char* Separator = "\r\n";

// Example: "a\r\nb" gives {"a","b"}, "a\r\n" gives {"a",""}, and empty text gives no lines, as an
// empty log has none.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    if (text.empty()) return lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(Separator, start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
}

}  // namespace

void MemoLines::Sync() const {
    if (!box_.Modified()) return;
    std::vector<Line> edited;
    for (std::string& text : SplitLines(box_.Text())) {
        // Lines are matched by position, so after an inserted line every later line gets its shown
        // text as its bytes.
        const std::size_t index = edited.size();
        // A line the operator left as it was shown is still the line the log was given.
        if (index < lines_.size() && lines_[index].shown == text) edited.push_back(lines_[index]);
        else edited.push_back({text, text});
    }
    lines_ = std::move(edited);
    box_.ClearModified();
}

void MemoLines::Rewrite() {
    std::string text;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (i > 0) text += Separator;
        text += lines_[i].shown;
    }
    box_.SetText(text);
    box_.ClearModified();
}

void MemoLines::AppendLine(const std::string& line) {
    Sync();
    Line added{line, box_.Shown(line)};
    // An empty box has no line yet; the first line takes the box's whole text.
    box_.AppendText(lines_.empty() ? added.shown : Separator + added.shown);
    // Clearing the flag after the log's own write means only the operator's edits make the next
    // Sync re-read the box.
    box_.ClearModified();
    lines_.push_back(std::move(added));
}

std::size_t MemoLines::LineCount() const {
    Sync();
    return lines_.size();
}

std::string MemoLines::LineAt(std::size_t index) const {
    Sync();
    // Any index from lines_.size() on is out of range; an empty log has no valid index.
    if (index >= lines_.size()) throw std::out_of_range("log line index");
    return lines_[index].bytes;
}

void MemoLines::DeleteLine(std::size_t index) {
    Sync();
    if (index >= lines_.size()) throw std::out_of_range("log line index");
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(index));
    Rewrite();
}

void MemoLines::AppendLines(const std::vector<std::string>& lines) {
    for (const auto& line : lines) AppendLine(line);
}

void MemoLines::Clear() {
    lines_.clear();
    Rewrite();
}
