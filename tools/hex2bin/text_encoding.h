#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace hex2bin {

// The text of a HEX or S-record file as the readers take it: one byte a character. Record
// files are ASCII, and editors on Windows save them as UTF-8 (with or without a byte order
// mark) or, from PowerShell 5.1's redirection or Notepad's "Unicode", as UTF-16 with one.
// UTF-8 is handed on as it is, a byte order mark at its start removed; UTF-16LE and
// UTF-16BE after their mark are turned into UTF-8 in `storage`, so that both give the
// readers the same text. A character outside ASCII stays in the text for the reader to
// refuse with its line.
//
// A text in another encoding (UTF-32, UTF-16 without a byte order mark, UTF-7, ...) is
// refused: the return is the reason, naming the encoding.
std::optional<std::string> DecodeRecordText(std::string_view bytes, std::string& storage,
                                            std::string_view& text);

}  // namespace hex2bin
