#pragma once
// Owners of the GDI objects the face draws with: each is deleted when it goes out of scope,
// after being taken out of the device context it was selected into.
#include <windows.h>

#include <utility>

template <typename Object>
class UniqueGdiObject {
public:
    UniqueGdiObject() = default;
    explicit UniqueGdiObject(Object object) : object_(object) {}
    UniqueGdiObject(UniqueGdiObject&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    UniqueGdiObject& operator=(UniqueGdiObject&& other) noexcept {
        if (this != &other) {
            Reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    UniqueGdiObject(const UniqueGdiObject&) = delete;
    UniqueGdiObject& operator=(const UniqueGdiObject&) = delete;
    ~UniqueGdiObject() { Reset(); }

    Object Get() const { return object_; }
    void Reset() {
        if (object_ != nullptr) ::DeleteObject(object_);
        object_ = nullptr;
    }

private:
    Object object_ = nullptr;
};

// A memory device context compatible with `like`, deleted at the end.
class MemoryDc {
public:
    explicit MemoryDc(HDC like) : dc_(::CreateCompatibleDC(like)) {}
    MemoryDc(const MemoryDc&) = delete;
    MemoryDc& operator=(const MemoryDc&) = delete;
    ~MemoryDc() {
        if (dc_ != nullptr) ::DeleteDC(dc_);
    }
    HDC Get() const { return dc_; }

private:
    HDC dc_;
};

// Selects an object into a device context for the scope's lifetime and puts the old one back.
class Selected {
public:
    Selected(HDC dc, HGDIOBJ object) : dc_(dc), old_(::SelectObject(dc, object)) {}
    Selected(const Selected&) = delete;
    Selected& operator=(const Selected&) = delete;
    ~Selected() {
        if (old_ != nullptr) ::SelectObject(dc_, old_);  // a failed selection gave nothing back
    }

private:
    HDC dc_;
    HGDIOBJ old_;
};
