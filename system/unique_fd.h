#pragma once
#include <unistd.h>

#include <utility>

// Closes descriptors in place of the system's close(): the serial line's calls, which a test
// replaces with a stand-in for the kernel.
class FdCloser {
public:
    virtual void Close(int fd) = 0;

protected:
    ~FdCloser() = default;
};

// Owns one file descriptor and closes it when it goes out of scope, with close() or with the
// FdCloser it was given. Close errors are dropped there; code that must see them (a writer,
// whose data may fail to land only at the close) calls Close().
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(FdCloser& closer, int fd) : closer_(&closer), fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : closer_(other.closer_), fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            Reset();
            closer_ = other.closer_;
            fd_ = other.Release();
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(); }

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    explicit operator bool() const { return Valid(); }
    int Release() { return std::exchange(fd_, -1); }
    // Closes what is held and takes `fd`, to be closed the same way.
    void Reset(int fd = -1) {
        Close();
        fd_ = fd;
    }
    // Closes now; false when the close failed. Nothing to close counts as success, and so does
    // a close through an FdCloser, which reports nothing.
    bool Close() {
        const int fd = Release();
        if (fd < 0) return true;
        if (closer_ != nullptr) {
            closer_->Close(fd);
            return true;
        }
        return ::close(fd) == 0;
    }

private:
    FdCloser* closer_ = nullptr;
    int fd_ = -1;
};
