/*
 * Builds host:port keys: lower-cases the address, strips an IPv4-mapped IPv6 prefix when a dotted
 * quad follows, drops the port's leading zeros and brackets any address still holding a colon.
 */
#include "port/net_line_key.h"

#include <algorithm>
#include <cctype>

namespace {

bool DottedQuad(const std::string& text) {
    int parts = 0;
    std::size_t digits = 0;
    for (const char c : text) {
        if (c == '.') {
            if (digits == 0) return false;
            ++parts;
            digits = 0;
        } else if (std::isdigit(static_cast<unsigned char>(c)) != 0 && digits < 3) {
            ++digits;
        } else {
            return false;
        }
    }
    return parts == 3 && digits > 0;
}

}  // namespace

std::string NetLineKey(std::string address, const std::string& service) {
    std::transform(address.begin(), address.end(), address.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* mapped : {"::ffff:", "0:0:0:0:0:ffff:"}) {
        const std::string prefix = mapped;
        if (address.rfind(prefix, 0) == 0 && DottedQuad(address.substr(prefix.size()))) {
            address.erase(0, prefix.size());
            break;
        }
    }
    // "0080" gives firstDigit 2 and so "80"; "000" has no non-zero digit, so the last character is
    // kept: "0".
    const std::size_t firstDigit = std::min(service.find_first_not_of('0'), service.size() - 1);
    const std::string port = service.empty() ? service : service.substr(firstDigit);
    // A remaining colon marks IPv6: "::1" with "7000" gives "[::1]:7000".
    if (address.find(':') != std::string::npos) address = "[" + address + "]";
    return address + ":" + port;
}
