#include "port/net_connect.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "port/net_line_key.h"
#include "port/net_port_name.h"

namespace {

using Clock = std::chrono::steady_clock;

// What the resolver's thread hands back; shared, since the thread may outlive the wait.
struct Answer {
    std::mutex lock;
    std::condition_variable done;
    bool answered = false;
    int result = 0;
    std::vector<NetAddress> found;
};

bool Cut(const NetCut& cut) { return cut && cut(); }

}  // namespace

int NetSliceUntil(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return 0;
    return static_cast<int>(std::min(left, NetLookEvery).count());
}

int ResolveWithin(const std::string& host, const std::string& service, Clock::time_point deadline, const NetCut& cut,
                  std::vector<NetAddress>& found, const NetResolver& resolve) {
    const auto answer = std::make_shared<Answer>();
    try {
        std::thread([answer, host, service, resolve] {
            std::vector<NetAddress> addresses;
            const int result = resolve(host, service, addresses);
            const std::lock_guard<std::mutex> held(answer->lock);
            answer->result = result;
            answer->found = std::move(addresses);
            answer->answered = true;
            answer->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: ask on this one.
        return resolve(host, service, found);
    }
    std::unique_lock<std::mutex> held(answer->lock);
    for (;;) {
        if (answer->answered) break;
        if (Cut(cut)) return -ECANCELED;
        const int slice = NetSliceUntil(deadline);
        if (slice == 0) return -EAGAIN;
        answer->done.wait_for(held, std::chrono::milliseconds(slice));
    }
    found = std::move(answer->found);
    return answer->result;
}

int ConnectWithin(NetSocket& socket, const std::string& host, const std::string& service, Clock::time_point deadline,
                  const NetCut& cut) {
    socket.Close();
    std::vector<NetAddress> addresses;
    if (const int r = ResolveWithin(host, service, deadline, cut, addresses); r < 0) return r;
    int result = -ENOENT;
    for (const NetAddress& address : addresses) {
        result = socket.StartConnect(address);
        while (result == 1) {
            if (Cut(cut)) result = -ECANCELED;
            else if (const int slice = NetSliceUntil(deadline); slice == 0) result = -ETIMEDOUT;
            else if (const int r = socket.WaitWritable(slice); r < 0) result = r;
            else if (r > 0) result = socket.ConnectResult();
        }
        if (result == 0) return 0;
        socket.Close();
        if (result == -ETIMEDOUT || result == -ECANCELED) break;
    }
    return result;
}

std::string NetLineIdentity(const std::string& name, int waitMs) {
    const std::optional<NetPortName> parsed = ParseNetPortName(name);
    if (!parsed) return name;
    std::string host = parsed->host;
    std::vector<NetAddress> found;
    if (ResolveWithin(parsed->host, parsed->service, Clock::now() + std::chrono::milliseconds(waitMs), {}, found) == 0) {
        std::vector<std::string> texts;
        for (const NetAddress& address : found)
            if (!address.text.empty()) texts.push_back(address.text);
        if (!texts.empty()) host = *std::min_element(texts.begin(), texts.end());
    }
    return NetLineKey(host, parsed->service);
}
