#include "port/net_advice.h"

#include <cerrno>
#include <optional>
#include <string_view>

#include "port/com_port_error.h"
#include "port/net_port.h"
#include "port/net_port_name.h"

namespace {

std::string Seconds(int ms) { return std::to_string((ms + 999) / 1000) + " s"; }

}  // namespace

std::string NetPortAdvice(const std::string& port, const std::string& errorText, int error) {
    const bool opening = std::string_view(errorText).starts_with(kPortOpenFailedText);
    const std::optional<NetPortName> name = ParseNetPortName(port);
    if (!name) {
        if (!opening) return {};
        return "\"" + port + "\" is not a network port's name: write rfc2217://HOST:PORT or socket://HOST:PORT.";
    }
    const std::string address = NetPortAddress(port);
    const NetPortTimes times;
    switch (error) {
        case ECONNRESET:
        case EPIPE:
        case ECONNABORTED:
            return "The connection to " + address +
                   " dropped: the serial server closed it or the network failed. Is the server still running?";
        default:
            break;
    }
    if (!opening) {
        if (error == ETIMEDOUT && std::string_view(errorText).starts_with("SetCommState"))
            return address + " did not answer the line settings within " + Seconds(times.answerMs) + ".";
        return {};
    }
    switch (error) {
        case ENOENT:
            return "The name \"" + name->host + "\" could not be resolved: check it, or give the server's address.";
        case ECONNREFUSED:
            return address + " refused the connection: is the serial server running there, and is " +
                   name->service + " the port of this board's line?";
        case ETIMEDOUT:
            return address + " did not answer within " + Seconds(times.connectMs) +
                   ": is the host on and the address right, or does a firewall drop the connection?";
        case ENETUNREACH:
        case EHOSTUNREACH:
            return name->host + " cannot be reached from this computer: check the network and the address.";
        case EPROTO:
            return address + " did not take up RFC 2217 line control within " + Seconds(times.answerMs) +
                   ": is it the server's telnet(rfc2217) port? A raw TCP port is named socket://" + address + ".";
        default:
            return {};
    }
}
