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
        case EBUSY:
            return "The server at " + address +
                   " says the line is in use by another client: close the other program or session on that line, "
                   "or check that no other board is given the same server port.";
        case ECONNRESET:
        case EPIPE:
        case ECONNABORTED:
            // A server closes a second client of a line at once; what it says first ("Port
            // already in use") is lost when the close crosses this side's Telnet options.
            if (opening || std::string_view(errorText).starts_with("SetCommState"))
                return "The server at " + address +
                       " closed the connection while it was being opened: another client may have the line, or the "
                       "server takes no more clients.";
            return "The connection to " + address +
                   " dropped: the serial server closed it or the network failed. Is the server still running?";
        default:
            break;
    }
    if (!opening) {
        if (error == ETIMEDOUT && std::string_view(errorText).starts_with("SetCommState"))
            return address + " did not answer that setting within " + Seconds(times.answerMs) +
                   ": the server may not support it. Choose another value, or set the line up at the server and "
                   "name it socket://" + address + ".";
        return {};
    }
    switch (error) {
        case ENOENT:
            return "The name \"" + name->host + "\" could not be resolved: check it, or give the server's address.";
        case EAGAIN:
            return "The name server did not answer for \"" + name->host + "\" within " + Seconds(times.connectMs) +
                   ": check the network's name service, or give the server's address.";
        case ECONNREFUSED:
            return address + " refused the connection: is the serial server running there, and is " +
                   name->service + " the port of this board's line?";
        case ETIMEDOUT:
            return address + " did not answer within " + Seconds(times.connectMs) +
                   ": is the host on and the address right, or does a firewall drop the connection?";
        case ENETUNREACH:
        case EHOSTUNREACH:
            return name->host + " cannot be reached from this computer: check the network and the address.";
        case EPROTONOSUPPORT:
            return address + " does not offer RFC 2217 line control: is it the server's telnet(rfc2217) port? A raw TCP "
                   "port is named socket://" + address + ".";
        case EPROTO:
            return address + " did not take up RFC 2217 line control within " + Seconds(times.answerMs) +
                   ": is it the server's telnet(rfc2217) port? A raw TCP port is named socket://" + address + ".";
        default:
            return {};
    }
}
