/*
 * Resolves a host on a detached thread and waits for the answer in short slices, checking the
 * caller's cut between slices, then tries each resolved address in turn with a non-blocking
 * connect. The resolver thread and the waiter share one Answer through a shared_ptr, so a thread
 * still running after the wait ends writes into memory that stays alive. NetLineIdentities starts
 * every name's resolver before waiting on any, then builds each identity from the lowest resolved
 * address text through NetLineKey.
 */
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
    // Guards answered, result and found, which the thread sets together and the waiter reads only
    // while holding it.
    std::mutex lock;
    std::condition_variable done;
    bool answered = false;
    int result = 0;
    std::vector<NetAddress> found;
};

// An empty cut never ends a wait.
bool Cut(const NetCut& cut) { return cut && cut(); }

}  // namespace

int NetSliceUntil(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return 0;
    // For example, 55 ms left gives 20 (NetLookEvery), 7 ms left gives 7, and a passed deadline
    // gives 0, which callers read as time up.
    return static_cast<int>(std::min(left, NetLookEvery).count());
}

namespace {

// Asks on a thread of its own; nothing when no thread is to be had.
std::shared_ptr<Answer> StartResolving(const std::string& host, const std::string& service,
                                       const NetResolver& resolve) {
    auto answer = std::make_shared<Answer>();
    try {
        // The lambda holds its own copy of the shared_ptr and of the strings, so nothing it
        // touches belongs to the caller once detached.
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
        // std::thread throws system_error when no thread can be started.
        return nullptr;
    }
    return answer;
}

// Waits for an answer by the deadline: true when it has come, false when the deadline passed
// or the cut ended the wait (then `wasCut`).
bool AwaitAnswer(Answer& answer, Clock::time_point deadline, const NetCut& cut, bool& wasCut) {
    std::unique_lock<std::mutex> held(answer.lock);
    for (;;) {
        if (answer.answered) return true;
        // Checked before each slice, so a stop is seen within one NetLookEvery.
        if (Cut(cut)) {
            wasCut = true;
            return false;
        }
        const int slice = NetSliceUntil(deadline);
        if (slice == 0) return false;
        // wait_for releases the lock while it sleeps; an early or spurious wake-up just goes round
        // the loop again.
        answer.done.wait_for(held, std::chrono::milliseconds(slice));
    }
}

}  // namespace

int ResolveWithin(const std::string& host, const std::string& service, Clock::time_point deadline, const NetCut& cut,
                  std::vector<NetAddress>& found, const NetResolver& resolve) {
    const std::shared_ptr<Answer> answer = StartResolving(host, service, resolve);
    // This fallback blocks without looking at the cut or the deadline.
    if (!answer) return resolve(host, service, found);  // no thread to be had: ask on this one
    bool wasCut = false;
    if (!AwaitAnswer(*answer, deadline, cut, wasCut)) return wasCut ? -ECANCELED : -EAGAIN;
    // AwaitAnswer has released the lock, so it is taken again to move the addresses out.
    const std::lock_guard<std::mutex> held(answer->lock);
    found = std::move(answer->found);
    return answer->result;
}

int ConnectWithin(NetSocket& socket, const std::string& host, const std::string& service, Clock::time_point deadline,
                  const NetCut& cut) {
    socket.Close();
    std::vector<NetAddress> addresses;
    if (const int r = ResolveWithin(host, service, deadline, cut, addresses); r < 0) return r;
    // Stays -ENOENT when the resolver gave no address.
    int result = -ENOENT;
    for (const NetAddress& address : addresses) {
        result = socket.StartConnect(address);
        // While the connect is in progress (1), a slice with no writability goes round again; a
        // positive wait asks ConnectResult for the outcome.
        while (result == 1) {
            if (Cut(cut)) result = -ECANCELED;
            else if (const int slice = NetSliceUntil(deadline); slice == 0) result = -ETIMEDOUT;
            else if (const int r = socket.WaitWritable(slice); r < 0) result = r;
            else if (r > 0) result = socket.ConnectResult();
        }
        if (result == 0) return 0;
        socket.Close();
        // A timeout or cut ends every try; other errors move on to the next address, with result
        // holding the latest one.
        if (result == -ETIMEDOUT || result == -ECANCELED) break;
    }
    return result;
}

std::string NetLineIdentity(const std::string& name, const std::vector<NetAddress>& addresses) {
    const std::optional<NetPortName> parsed = ParseNetPortName(name);
    // A name that does not parse is its own identity.
    if (!parsed) return name;
    std::string host = parsed->host;
    std::vector<std::string> texts;
    for (const NetAddress& address : addresses)
        if (!address.text.empty()) texts.push_back(address.text);
    if (!texts.empty()) host = *std::min_element(texts.begin(), texts.end());
    return NetLineKey(host, parsed->service);
}

int NetLineIdentities(const std::vector<std::string>& names, Clock::time_point deadline, const NetCut& cut,
                      std::vector<std::string>& identities, const NetResolver& resolve) {
    // Every name is asked for at once, so that the wait is the slowest name's, not their sum.
    std::vector<std::shared_ptr<Answer>> answers;
    for (const std::string& name : names) {
        const std::optional<NetPortName> parsed = ParseNetPortName(name);
        // A name that does not parse, or gets no thread, gets nullptr and is keyed by its name
        // alone.
        answers.push_back(parsed ? StartResolving(parsed->host, parsed->service, resolve) : nullptr);
    }
    identities.clear();
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::vector<NetAddress> found;
        bool wasCut = false;
        // All waits share one deadline, so names answered while an earlier one was awaited cost
        // nothing more; one that failed or timed out keeps an empty list.
        if (answers[i] && AwaitAnswer(*answers[i], deadline, cut, wasCut)) {
            const std::lock_guard<std::mutex> held(answers[i]->lock);
            if (answers[i]->result == 0) found = answers[i]->found;
        }
        // The identities gathered so far are left in place.
        if (wasCut) return -ECANCELED;
        identities.push_back(NetLineIdentity(names[i], found));
    }
    return 0;
}
