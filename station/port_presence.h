#pragma once
// Whether a slot's port is there now, and a wait for the set of ports to change, so that a
// station takes the next board the moment its adapter appears without polling the system:
// on Linux inotify on the folders along each port's path (a by-id or by-path link, the
// device node, or any link the user named); on Windows the change notification of the
// registry key that lists the serial ports (HARDWARE\DEVICEMAP\SERIALCOMM).
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The port's device (or the link that names it) exists and leads to a device now.
bool PortPresent(const std::string& port);

// What tells the device the port leads to now from one that took its place under the same
// name (an adapter pulled and another plugged in between two looks); empty when the port is
// not there or the system cannot tell (Windows: a COM name is all there is).
std::string PortInstance(const std::string& port);

class PresenceWatch {
public:
    // Watches the places that `ports` appear and disappear in.
    explicit PresenceWatch(const std::vector<std::string>& ports);
    ~PresenceWatch();
    PresenceWatch(const PresenceWatch&) = delete;
    PresenceWatch& operator=(const PresenceWatch&) = delete;

    // Blocks until something changed where a port appears, a stop was requested
    // (StopSignals), or `timeoutMs` passed (nothing: no limit). True when something changed.
    bool Wait(std::optional<int> timeoutMs);
    // True when something changed since the last call, without waiting.
    bool Changed() { return Wait(0); }

    struct State;

private:
    std::unique_ptr<State> state_;
};
