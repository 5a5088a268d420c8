/*
 * Converts between modem status bits and their names. The parser compares a lower-cased word with
 * each lower-cased name, so ModemStatusName holds the only spellings.
 */
#include "port/modem_status.h"

#include <cctype>
#include <string>

const char* ModemStatusName(ModemStatusLine line) {
    switch (line) {
        case kStatusCts: return "CTS";
        case kStatusDsr: return "DSR";
        case kStatusRi: return "RI";
        case kStatusCd: return "CD";
    }
    // A value that is not exactly one of the four bits, such as 0x30, falls through to "?".
    return "?";
}

std::optional<ModemStatusLine> ParseModemStatusLine(std::string_view name) {
    std::string lower;
    // Each byte goes to tolower through unsigned char, so bytes above 127 are never passed as
    // negative values. "Dsr" gives kStatusDsr, and "dcd" gives nothing.
    for (const char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const ModemStatusLine line : {kStatusCts, kStatusDsr, kStatusRi, kStatusCd}) {
        std::string known = ModemStatusName(line);
        for (char& c : known) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower == known) return line;
    }
    return std::nullopt;
}
