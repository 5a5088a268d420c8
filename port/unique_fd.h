#pragma once
// One open descriptor of a TtyOps, closed on every way out.
#include <utility>

#include "port/tty_ops.h"

// In a namespace of its own: image/ has a UniqueFd of another shape, and two inline classes
// of one name in one program would silently share one set of member functions.
namespace port_fd {

class UniqueFd {
public:
    UniqueFd() = default;
    UniqueFd(TtyOps& ops, int fd) : ops_(&ops), fd_(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : ops_(other.ops_), fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            Reset();
            ops_ = other.ops_;
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void Reset() {
        if (fd_ >= 0) ops_->Close(std::exchange(fd_, -1));
    }

private:
    TtyOps* ops_ = nullptr;
    int fd_ = -1;
};

}  // namespace port_fd

using port_fd::UniqueFd;
