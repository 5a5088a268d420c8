/*
 * Splits a text into lines without copying, so the text must outlive the reader and every line it
 * hands out; Number() counts the lines handed out so far.
 */
#pragma once
#include <cstddef>
#include <string_view>

namespace hex2bin {

// Hands out the lines of a text; a line ends at CR, LF or CR LF.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}

  bool Next(std::string_view& line) {
    // A text that ends with a line end gives no empty last line.
    if (pos_ >= text_.size()) return false;
    std::size_t end = pos_;
    while (end < text_.size() && text_[end] != '\n' && text_[end] != '\r') ++end;
    line = text_.substr(pos_, end - pos_);
    pos_ = end;
    if (pos_ < text_.size()) {
      const bool carriage_return = text_[pos_] == '\r';
      ++pos_;
      // CR LF counts as one end, but LF CR counts as two: "a\n\rb" gives "a", "", then "b".
      if (carriage_return && pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
    }
    ++number_;
    return true;
  }

  std::size_t Number() const { return number_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t number_ = 0;
};

inline std::string_view TrimTrailingBlanks(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  return line;
}

}  // namespace hex2bin
