/*
 * Ends an error box's text with a full stop when it lacks one.
 */
#include "programming/error_box_text.h"

std::string ErrorBoxText(const std::string& text) {
    if (text.empty()) return text;
    const auto last = static_cast<unsigned char>(text.back());
    return last > static_cast<unsigned char>('.') ? text + "." : text;
}
