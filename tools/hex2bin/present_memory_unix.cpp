#include <sys/mman.h>

#include "tools/hex2bin/present_memory.h"

namespace hex2bin {

void* TakePresentMemory(std::size_t bytes) {
  // An anonymous mapping takes -1 for its descriptor, which cppcheck's table does not know.
  // cppcheck-suppress invalidFunctionArg
  void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  // The mapping is the caller's to give back: cppcheck takes the return of it for a leak.
  // cppcheck-suppress memleak
  return memory == MAP_FAILED ? nullptr : memory;
}

void GivePresentMemory(void* memory, std::size_t bytes) { ::munmap(memory, bytes); }

}  // namespace hex2bin
