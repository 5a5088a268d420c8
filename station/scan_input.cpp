#include "station/scan_input.h"

#include <deque>
#include <iostream>
#include <mutex>
#include <thread>

struct ScanInput::Shared {
    std::mutex mutex;
    std::deque<std::string> lines;
    bool ended = false;
};

ScanInput::ScanInput() : shared_(std::make_shared<Shared>()) {
    std::thread([shared = shared_] {
        for (std::string line; std::getline(std::cin, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const std::lock_guard<std::mutex> lock(shared->mutex);
            shared->lines.push_back(line);
        }
        const std::lock_guard<std::mutex> lock(shared->mutex);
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
