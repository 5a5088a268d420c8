#include "station/port_presence.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>

#include "system/stop_signals.h"
#include "system/unique_fd.h"
#include "port/tty_port.h"

namespace fs = std::filesystem;

bool PortPresent(const std::string& port) {
    struct stat target {};
    return ::stat(DevicePath(port).c_str(), &target) == 0;  // a dangling link is no port
}

// A device node made anew, even under the old name and numbers, is another inode.
std::string PortInstance(const std::string& port) {
    struct stat target {};
    if (::stat(DevicePath(port).c_str(), &target) != 0) return "";
    return std::to_string(target.st_dev) + ":" + std::to_string(target.st_ino) + ":" + std::to_string(target.st_rdev);
}

struct PresenceWatch::State {
    UniqueFd inotify{::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)};
    std::set<std::string> folders;  // every folder along every port's path, to the root

    // A folder that is made later (/dev/serial/by-id comes with the first USB adapter) is
    // watched from its parent until then; so every existing folder on the way is watched.
    void WatchAll(const std::vector<std::string>& ports) {
        for (const std::string& port : ports) {
            fs::path at = fs::absolute(DevicePath(port)).lexically_normal().parent_path();
            for (;;) {
                folders.insert(at.string());
                if (!at.has_relative_path()) break;
                at = at.parent_path();
            }
        }
        AddWatches();
    }

    // Adding a watch again is harmless; a folder that is not there yet fails until it is.
    void AddWatches() const {
        constexpr std::uint32_t kChanges =
            IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
        for (const std::string& folder : folders) ::inotify_add_watch(inotify.Get(), folder.c_str(), kChanges);
    }
};

PresenceWatch::PresenceWatch(const std::vector<std::string>& ports) : state_(std::make_unique<State>()) {
    state_->WatchAll(ports);
}

PresenceWatch::~PresenceWatch() = default;

bool PresenceWatch::Wait(std::optional<int> timeoutMs) {
    pollfd watched[2] = {{state_->inotify.Get(), POLLIN, 0}, {StopSignals::WakeDescriptor(), POLLIN, 0}};
    const int r = ::poll(watched, 2, timeoutMs ? *timeoutMs : -1);
    if (r <= 0) return false;
    if ((watched[1].revents & POLLIN) != 0) StopSignals::Drain();
    if ((watched[0].revents & POLLIN) == 0) return false;
    char events[4096];
    bool folderMade = false;
    for (;;) {
        const ssize_t n = ::read(state_->inotify.Get(), events, sizeof events);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            if ((event->mask & IN_ISDIR) != 0 || (event->mask & IN_IGNORED) != 0) folderMade = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    // A folder on a port's way came or went: watch it (again) from now on.
    if (folderMade) state_->AddWatches();
    return true;
}
