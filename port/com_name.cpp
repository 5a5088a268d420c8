/*
 * Turns a port name into its COM number: an optional device-path prefix is dropped, COM matches in
 * any letter case, and one to three digits with no leading zero, up to 256, follow; anything else
 * gives 0.
 */
#include "port/com_name.h"

namespace {

constexpr unsigned kHighestPort = 256;

// Folds only ASCII lowercase letters, so upperPrefix must already be uppercase.
bool StartsWithFolded(std::string_view text, std::string_view upperPrefix) {
    if (text.size() < upperPrefix.size()) return false;
    for (std::size_t i = 0; i < upperPrefix.size(); ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != upperPrefix[i]) return false;
    }
    return true;
}

}  // namespace

unsigned ComPortNumber(std::string_view name) {
    if (name.starts_with("\\\\.\\")) name.remove_prefix(4);
    if (!StartsWithFolded(name, "COM")) return 0;
    name.remove_prefix(3);
    // A leading zero would name the same port twice ("COM05"); Windows knows no such name.
    if (name.empty() || name.size() > 3 || name[0] == '0') return 0;
    unsigned number = 0;
    for (char c : name) {
        if (c < '0' || c > '9') return 0;
        number = number * 10 + static_cast<unsigned>(c - '0');
    }
    // For example, "\\.\com12" gives 12 and "COM257" gives 0.
    return number <= kHighestPort ? number : 0;
}
