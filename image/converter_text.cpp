/*
 * Turns converter output chunks into UTF-8 for the log. IsUtf8 checks each character's lead byte
 * with LengthOf and its second byte with SecondFits, and counts the trailing bytes of an
 * unfinished character. ConverterText::Next puts the held-back bytes before each chunk, passes
 * valid text through and holds the unfinished tail; text that is not UTF-8 goes whole, tail
 * included, through the code-page function. Rest sends any tail left at the end through it too.
 */
#include "image/converter_text.h"

namespace {

// The length of the character a lead byte begins, 0 for a byte that begins none.
std::size_t LengthOf(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Whether `next` may follow `lead` as a character's second byte: no overlong form, no
// surrogate, nothing past U+10FFFF.
bool SecondFits(unsigned char lead, unsigned char next) {
    if (lead == 0xE0) return next >= 0xA0 && next <= 0xBF;
    if (lead == 0xED) return next >= 0x80 && next <= 0x9F;
    if (lead == 0xF0) return next >= 0x90 && next <= 0xBF;
    if (lead == 0xF4) return next >= 0x80 && next <= 0x8F;
    return next >= 0x80 && next <= 0xBF;
}

}  // namespace

bool IsUtf8(std::string_view bytes, std::size_t& open) {
    open = 0;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const std::size_t length = LengthOf(lead);
        if (length == 0) return false;
        std::size_t k = 1;
        for (; k < length && i + k < bytes.size(); ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if (k == 1 ? !SecondFits(lead, next) : (next < 0x80 || next > 0xBF)) return false;
        }
        if (k < length) {
            // For bytes 41 E2 82 the three-byte character at i = 1 lacks one byte, so open is 2
            // and only 41 is complete.
            open = bytes.size() - i;
            return true;
        }
        i += length;
    }
    return true;
}

std::string ConverterText::Next(std::string_view chunk) {
    std::string bytes = held_ + std::string(chunk);
    held_.clear();
    std::size_t open = 0;
    if (!IsUtf8(bytes, open)) return fromCodePage_(bytes);
    // A chunk that stays unfinished is held whole and yields an empty string until more bytes
    // arrive.
    held_ = bytes.substr(bytes.size() - open);
    bytes.resize(bytes.size() - open);
    return bytes;
}

std::string ConverterText::Rest() {
    std::string rest;
    rest.swap(held_);
    return rest.empty() ? rest : fromCodePage_(rest);
}
