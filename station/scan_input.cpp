/*
 * Reads standard input on a detached thread, which splits it into lines and queues them; Next pops
 * them under the mutex. The thread holds its own shared_ptr to Shared, so the queue outlives this
 * object while the reader stays blocked.
 */
#include "station/scan_input.h"

#include <deque>
#include <mutex>
#include <thread>

#include "station/input_read.h"

struct ScanInput::Shared {
    std::mutex mutex;
    std::deque<std::string> lines;
    bool ended = false;
};

ScanInput::ScanInput() : shared_(std::make_shared<Shared>()) {
    std::thread([shared = shared_] {
        std::string pending;
        char chunk[512];
        for (;;) {
            // Zero (end of input) and a negative result (a read error) both end the reader the
            // same way.
            const long n = ReadStandardInput(chunk, sizeof chunk);
            if (n <= 0) break;
            pending.append(chunk, static_cast<std::size_t>(n));
            // One chunk may hold several lines or a partial one: for "A\r\nB", "A" is queued and
            // "B" waits for more bytes.
            for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
                std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                // The lock is held per line only, so Next can take lines while the reader keeps
                // going.
                const std::lock_guard<std::mutex> lock(shared->mutex);
                shared->lines.push_back(std::move(line));
            }
        }
        // A last line without its line end still counts.
        const std::lock_guard<std::mutex> lock(shared->mutex);
        if (!pending.empty()) shared->lines.push_back(pending);
        // This is set under the same lock as the last line, so Ended cannot see ended true before
        // that line is queued.
        shared->ended = true;
    }).detach();
}

ScanInput::~ScanInput() = default;

std::optional<std::string> ScanInput::Next() {
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    if (shared_->lines.empty()) return std::nullopt;
    std::string line = std::move(shared_->lines.front());
    shared_->lines.pop_front();
    return line;
}

bool ScanInput::Ended() {
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->ended && shared_->lines.empty();
}
