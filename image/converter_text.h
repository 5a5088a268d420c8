#pragma once
// A converter's output as the log's UTF-8. Most converters write UTF-8 (or ASCII); one that
// writes in its console's code page (Windows-1251, CP866) would show every Russian letter as
// U+FFFD. A chunk that is UTF-8 passes as it is; any other is taken as text in the code page.
// A UTF-8 character cut at a chunk's end waits for the rest in the next chunk.
#include <functional>
#include <string>
#include <string_view>

// Whether `bytes` are UTF-8, apart from the last `open` bytes, which begin a character that
// more bytes could finish (0 when none do).
bool IsUtf8(std::string_view bytes, std::size_t& open);

class ConverterText {
public:
    // `fromCodePage` turns bytes of the code page into UTF-8.
    explicit ConverterText(std::function<std::string(std::string_view)> fromCodePage)
        : fromCodePage_(std::move(fromCodePage)) {}

    // The chunk as UTF-8, without a cut character at its end (that comes with the next chunk).
    std::string Next(std::string_view chunk);
    // What is still held back once the output has ended.
    std::string Rest();

private:
    std::function<std::string(std::string_view)> fromCodePage_;
    std::string held_;
};
