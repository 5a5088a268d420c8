/*
 * Tells network port names apart from local ones and splits a network name into its kind, host and
 * TCP port. ParseNetPortName accepts only the two schemes, in any letter case, followed by a host
 * and a port number. NetPortNameProblem acts only on names that SchemeEnd finds a scheme in. When
 * the parse fails, it retraces the parse to name the first part that is wrong. NetPortAddress
 * strips the scheme, both for parsing and for messages.
 */
#include "port/net_port_name.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace {

constexpr std::string_view kRfc2217 = "rfc2217://";
constexpr std::string_view kSocket = "socket://";

// Compares only the prefix's length of text, ignoring case. The size check first keeps std::equal
// from reading past the end of a shorter text.
bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

bool IsPortNumber(const std::string& digits) {
    // At most five digits reach std::stol, so it cannot overflow or throw. "+80" and " 80" fail
    // the digit check; "0" and "65536" fail the range.
    if (digits.empty() || digits.size() > 5) return false;
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    const long value = std::stol(digits);
    return value >= 1 && value <= 65535;
}

constexpr const char* kForms = "write rfc2217://HOST:PORT or socket://HOST:PORT";

// A scheme of two letters or more and a colon ("tcp:", "rfc2217:"): a drive letter ("C:")
// and a device path ("/dev/ttyUSB0") have none.
std::string::size_type SchemeEnd(const std::string& name) {
    if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0]))) return std::string::npos;
    std::string::size_type at = 1;
    while (at < name.size() && (std::isalnum(static_cast<unsigned char>(name[at])) || name[at] == '+' ||
                                name[at] == '.' || name[at] == '-'))
        ++at;
    if (at < 2 || at >= name.size() || name[at] != ':') return std::string::npos;
    return at;
}

}  // namespace

std::optional<std::string> NetPortNameProblem(const std::string& name) {
    const std::string::size_type schemeEnd = SchemeEnd(name);
    if (schemeEnd == std::string::npos) return std::nullopt;
    const std::string quoted = "\"" + name + "\"";
    std::string scheme = name.substr(0, schemeEnd);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const bool known = scheme == "rfc2217" || scheme == "socket";
    const bool slashes = name.compare(schemeEnd, 3, "://") == 0;
    // A name with an unknown scheme and no "//" is left to be taken as a local name.
    if (!known && !slashes) return std::nullopt;  // "ab:c" could be a local name
    if (!known) return quoted + " is no kind of port this tool reaches: " + kForms;
    if (!slashes) return quoted + " is not a network port's name: " + kForms;
    // A name that parses has nothing wrong with it.
    if (ParseNetPortName(name)) return std::nullopt;
    const std::string address = NetPortAddress(name);
    if (address.empty() || (address.front() == ':' && address.find(':', 1) == std::string::npos))
        return quoted + " names no host: " + kForms;
    std::string::size_type colon = address.rfind(':');
    // In a bracketed address, the port's colon must come after the ']'. This way "[::1]" is
    // reported as naming no port, instead of its last inner colon being taken for one.
    if (address.front() == '[') {
        const auto close = address.find(']');
        colon = close == std::string::npos ? std::string::npos : address.find(':', close);
    }
    if (colon == std::string::npos) return quoted + " names no TCP port: " + kForms;
    const std::string service = address.substr(colon + 1);
    if (const auto slash = service.find('/'); slash != std::string::npos)
        return quoted + ": nothing may follow the TCP port (\"" + service.substr(slash) + "\"): " + kForms;
    if (!IsPortNumber(service))
        return quoted + ": the TCP port must be a number from 1 to 65535, not \"" + service + "\"";
    return quoted + " is not a network port's name: " + kForms + " (an IPv6 address in brackets: [::1])";
}

bool IsNetPortName(const std::string& name) {
    return StartsWithNoCase(name, kRfc2217) || StartsWithNoCase(name, kSocket);
}

std::string NetPortAddress(const std::string& name) {
    if (StartsWithNoCase(name, kRfc2217)) return name.substr(kRfc2217.size());
    if (StartsWithNoCase(name, kSocket)) return name.substr(kSocket.size());
    return name;
}

std::optional<NetPortName> ParseNetPortName(const std::string& name) {
    NetPortName parsed;
    if (StartsWithNoCase(name, kRfc2217)) {
        parsed.kind = NetPortKind::Rfc2217;
    } else if (StartsWithNoCase(name, kSocket)) {
        parsed.kind = NetPortKind::RawSocket;
    } else {
        return std::nullopt;
    }
    const std::string address = NetPortAddress(name);
    std::string::size_type colon;
    if (!address.empty() && address.front() == '[') {
        const auto close = address.find(']');
        // The ']' must be followed at once by ':'. For example, "[::1]:5000" gives close = 4, host
        // "::1", colon = 5 and service "5000".
        if (close == std::string::npos || close + 1 >= address.size() || address[close + 1] != ':')
            return std::nullopt;
        parsed.host = address.substr(1, close - 1);
        colon = close + 1;
    } else {
        // Takes the last colon, so any colon left in the host means an unbracketed IPv6 address,
        // which is refused.
        colon = address.rfind(':');
        if (colon == std::string::npos) return std::nullopt;
        parsed.host = address.substr(0, colon);
        // An IPv6 address names its port only inside brackets.
        if (parsed.host.find(':') != std::string::npos) return std::nullopt;
    }
    parsed.service = address.substr(colon + 1);
    if (parsed.host.empty() || !IsPortNumber(parsed.service)) return std::nullopt;
    // A host holding a path, query or fragment character, an '@', or a blank is refused even
    // though the port is valid.
    if (parsed.host.find_first_of("/?#@ \t") != std::string::npos) return std::nullopt;
    return parsed;
}
