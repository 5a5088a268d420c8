/*
 * Parses a Windows device instance ID into a vendor:product pair and an optional serial number.
 * The ID must split on backslashes into exactly three parts. A first part of "USB" (any case)
 * takes the IDs from the second part split on "&", and its serial from the third part. A first
 * part of "FTDIBUS" splits the second part on "+" and takes the serial from the third field, less
 * its trailing interface letter. Every other form yields nothing.
 */
#include "port/usb_instance_id.h"

#include <vector>

namespace {

// Only ASCII a to z are raised; every other byte passes unchanged.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameFolded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

// Empty fields are kept: Split("a++b", '+') gives "a", "", "b", and an empty text gives one empty
// part.
std::vector<std::string_view> Split(std::string_view text, char at) {
    std::vector<std::string_view> parts;
    for (std::size_t from = 0;;) {
        const std::size_t to = text.find(at, from);
        parts.push_back(text.substr(from, to == std::string_view::npos ? std::string_view::npos : to - from));
        if (to == std::string_view::npos) return parts;
        from = to + 1;
    }
}

// "VID_0403" -> "0403": the prefix and exactly four hex digits, lower-cased.
std::optional<std::string> HexField(std::string_view text, std::string_view prefix) {
    if (text.size() != prefix.size() + 4 || !SameFolded(text.substr(0, prefix.size()), prefix)) return std::nullopt;
    std::string digits;
    for (char c : text.substr(prefix.size())) {
        const bool hex = (c >= '0' && c <= '9') || (Upper(c) >= 'A' && Upper(c) <= 'F');
        if (!hex) return std::nullopt;
        // Upper-case A to F are lowered and everything else passes as it is, so "VID_0A3F" gives
        // "0a3f".
        digits += c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return digits;
}

// The first two of `fields` as vendor and product.
std::optional<std::string> VendorProduct(const std::vector<std::string_view>& fields) {
    // Fields past the second are not examined here; the callers check how many there are.
    if (fields.size() < 2) return std::nullopt;
    const std::optional<std::string> vendor = HexField(fields[0], "VID_");
    const std::optional<std::string> product = HexField(fields[1], "PID_");
    if (!vendor || !product) return std::nullopt;
    return *vendor + ":" + *product;
}

// A serial number Windows made up holds "&"; one the device gave never does.
bool IsDeviceSerial(std::string_view text) { return !text.empty() && text.find('&') == std::string_view::npos; }

}  // namespace

std::optional<UsbInstance> ParseUsbInstanceId(std::string_view id) {
    const std::vector<std::string_view> parts = Split(id, '\\');
    if (parts.size() != 3) return std::nullopt;
    if (SameFolded(parts[0], "USB")) {
        const std::optional<std::string> ids = VendorProduct(Split(parts[1], '&'));
        if (!ids) return std::nullopt;
        // For "USB\VID_2341&PID_8036&MI_00\6&2A3B&0&0000", MI_00 is ignored and the serial stays
        // empty because the third part holds "&".
        return UsbInstance{*ids, IsDeviceSerial(parts[2]) ? std::string(parts[2]) : std::string()};
    }
    if (SameFolded(parts[0], "FTDIBUS")) {
        const std::vector<std::string_view> fields = Split(parts[1], '+');
        const std::optional<std::string> ids = VendorProduct(fields);
        // More than three "+" fields reject the whole ID.
        if (!ids || fields.size() > 3) return std::nullopt;
        UsbInstance usb{*ids, {}};
        // "A50285BIA" ends in 'A', which lies in A to D, so the serial is "A50285BI". Any other
        // last letter leaves the serial empty.
        if (fields.size() == 3 && IsDeviceSerial(fields[2]) && fields[2].size() > 1) {
            const char letter = Upper(fields[2].back());
            if (letter >= 'A' && letter <= 'D') usb.serial = std::string(fields[2].substr(0, fields[2].size() - 1));
        }
        return usb;
    }
    return std::nullopt;
}
