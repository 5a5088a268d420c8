#pragma once
// Reaching a serial server without blocking a stop: the name is resolved on a thread of its
// own and each address is connected to in turn, while the caller's cut (a stop, a time
// limit) is looked at every few milliseconds. The same on every system; the system's part is
// in net_socket.h.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "port/net_socket.h"

// True once the wait must end at once: a stop, or a time limit that has run out.
using NetCut = std::function<bool()>;

// How often a network wait looks at its cut.
inline constexpr std::chrono::milliseconds NetLookEvery{20};

// What asks the system's resolver (ResolveAddresses; tests give a slow one).
using NetResolver = std::function<int(const std::string& host, const std::string& service, std::vector<NetAddress>& found)>;

// The addresses of `host` by the deadline: 0, or -ENOENT (no such name), -EAGAIN (the name
// server did not answer, by the deadline or at all), -ECANCELED (cut), else -error. A
// resolver that is still asking when the wait ends is left to finish on its own.
int ResolveWithin(const std::string& host, const std::string& service, std::chrono::steady_clock::time_point deadline,
                  const NetCut& cut, std::vector<NetAddress>& found, const NetResolver& resolve = ResolveAddresses);

// Resolves `host` and tries each of its addresses until one takes the connection, all by the
// deadline. 0 on success; the resolver's errors as above, -ETIMEDOUT when the time ran out
// while connecting, -ECANCELED when cut, else the last address's error (-ECONNREFUSED, ...).
int ConnectWithin(NetSocket& socket, const std::string& host, const std::string& service,
                  std::chrono::steady_clock::time_point deadline, const NetCut& cut);

// Milliseconds until the deadline, at most one look's worth: 0 when it has passed.
int NetSliceUntil(std::chrono::steady_clock::time_point deadline);

// What a network port's name stands for, so that one server line named twice is seen: the
// lowest of the host's `addresses` and the TCP port ("127.0.0.1:24011", "[::1]:7000"),
// whatever the scheme's letter case or the host's spelling. With no addresses the host stands
// for itself, in lower case. The name must be well formed.
std::string NetLineIdentity(const std::string& name, const std::vector<NetAddress>& addresses = {});

// The identity of each well-formed network name in `names`, in order, their hosts resolved
// all at once by the deadline: a host not resolved by then stands for itself. 0, or
// -ECANCELED when the cut ended the wait.
int NetLineIdentities(const std::vector<std::string>& names, std::chrono::steady_clock::time_point deadline,
                      const NetCut& cut, std::vector<std::string>& identities,
                      const NetResolver& resolve = ResolveAddresses);
