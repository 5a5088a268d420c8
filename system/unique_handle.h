#pragma once
// Owns one Win32 handle and closes it when it goes out of scope. Close errors are dropped
// there; a writer, whose data may fail to land only at the close, calls Close(). Windows only.
#include <windows.h>

#include <utility>

class UniqueHandle {
public:
    UniqueHandle() = default;
    // Both "no handle" values Win32 returns (NULL and INVALID_HANDLE_VALUE) hold nothing.
    explicit UniqueHandle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.Release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { Reset(); }

    HANDLE Get() const { return handle_; }
    bool Valid() const { return handle_ != nullptr; }
    HANDLE Release() { return std::exchange(handle_, nullptr); }
    void Reset(HANDLE handle = nullptr) {
        Close();
        handle_ = handle == INVALID_HANDLE_VALUE ? nullptr : handle;
    }
    // Closes now; false when the close failed. Nothing to close counts as success.
    bool Close() {
        HANDLE handle = Release();
        return handle == nullptr || ::CloseHandle(handle) != 0;
    }

private:
    HANDLE handle_ = nullptr;
};
