#pragma once
#include <optional>
#include <string>

// The file-open dialog as the image loader sees it. The window's OpenDialog1 fills it;
// tests answer it directly.
class ImageFileDialog {
public:
    virtual ~ImageFileDialog() = default;
    // Clears any earlier choice, asks the operator, and returns the chosen file's full path
    // (a typed name of a file that does not exist included), or nothing when cancelled.
    virtual std::optional<std::string> ChooseImageFile() = 0;
};
