#pragma once
// Port names that lead to a serial server over TCP instead of a local line:
// "rfc2217://HOST:PORT" (Telnet with the COM-PORT-OPTION, the server sets the line up as the
// settings say) and "socket://HOST:PORT" (a raw byte stream, the line set up at the server).
// HOST is a name, an IPv4 address or an IPv6 address in brackets ("[::1]").
#include <optional>
#include <string>

enum class NetPortKind { Rfc2217, RawSocket };

struct NetPortName {
    NetPortKind kind = NetPortKind::Rfc2217;
    std::string host;     // without the brackets of an IPv6 address
    std::string service;  // the TCP port, 1..65535, as digits
};

// Whether the name starts with one of the two schemes (letter case aside), well formed or not.
bool IsNetPortName(const std::string& name);

// The parts of a well-formed name; nothing for a local port's name or a malformed one.
std::optional<NetPortName> ParseNetPortName(const std::string& name);

// What is wrong with a name written as a network port's ("SCHEME://..." or one of the two
// schemes with a colon), naming the accepted forms; nothing for a well-formed network name
// and for a local port's name.
std::optional<std::string> NetPortNameProblem(const std::string& name);

// "HOST:PORT" as the operator wrote it after the scheme, for messages.
std::string NetPortAddress(const std::string& name);
