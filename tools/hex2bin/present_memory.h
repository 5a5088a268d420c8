#pragma once
// Memory for an image's bytes that is present from the start: the image of a whole flash
// is about 60 pages of 4 KiB, and on this kind of machine each page that a first write
// faults in costs over 10 us, a third of converting an ELF file. Large blocks are taken
// from the system with their pages made present by the one call; small ones as usual.
#include <cstddef>
#include <new>

namespace hex2bin {

// Blocks of at least this many bytes come from the system (one file per system).
inline constexpr std::size_t kPresentMemoryFrom = std::size_t{64} * 1024;

// Returns null when the system has no memory to give.
void* TakePresentMemory(std::size_t bytes);
void GivePresentMemory(void* memory, std::size_t bytes);

template <class T>
struct PresentAllocator {
  using value_type = T;
  PresentAllocator() = default;
  template <class U>
  explicit PresentAllocator(const PresentAllocator<U>&) noexcept {}

  T* allocate(std::size_t count) {
    const std::size_t bytes = count * sizeof(T);
    if (bytes < kPresentMemoryFrom) return static_cast<T*>(::operator new(bytes));
    void* memory = TakePresentMemory(bytes);
    if (memory == nullptr) throw std::bad_alloc();
    return static_cast<T*>(memory);
  }
  void deallocate(T* memory, std::size_t count) noexcept {
    const std::size_t bytes = count * sizeof(T);
    if (bytes < kPresentMemoryFrom) {
      ::operator delete(memory);
    } else {
      GivePresentMemory(memory, bytes);
    }
  }
  template <class U>
  bool operator==(const PresentAllocator<U>&) const noexcept { return true; }
};

}  // namespace hex2bin
