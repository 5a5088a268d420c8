#include "port/net_port_name.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace {

constexpr std::string_view kRfc2217 = "rfc2217://";
constexpr std::string_view kSocket = "socket://";

bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

bool IsPortNumber(const std::string& digits) {
    if (digits.empty() || digits.size() > 5) return false;
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    const long value = std::stol(digits);
    return value >= 1 && value <= 65535;
}

}  // namespace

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
        if (close == std::string::npos || close + 1 >= address.size() || address[close + 1] != ':')
            return std::nullopt;
        parsed.host = address.substr(1, close - 1);
        colon = close + 1;
    } else {
        colon = address.rfind(':');
        if (colon == std::string::npos) return std::nullopt;
        parsed.host = address.substr(0, colon);
        // An IPv6 address names its port only inside brackets.
        if (parsed.host.find(':') != std::string::npos) return std::nullopt;
    }
    parsed.service = address.substr(colon + 1);
    if (parsed.host.empty() || !IsPortNumber(parsed.service)) return std::nullopt;
    if (parsed.host.find_first_of("/?#@ \t") != std::string::npos) return std::nullopt;
    return parsed;
}
