#pragma once
// One serial server's line, however its name spells the address: the key two names share
// when they lead to the same host and TCP port.
#include <string>

// `address` is a host's numeric address as the resolver gives it (or the host's name, in
// lower case, when it did not resolve); `service` the TCP port as digits. An IPv4 address
// written as an IPv6 one (::ffff:127.0.0.1) is that IPv4 address, and leading zeros of the
// port do not count: "127.0.0.1:80" for both "[::ffff:127.0.0.1]:0080" and "127.0.0.1:80".
std::string NetLineKey(std::string address, const std::string& service);
