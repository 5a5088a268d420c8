/*
 * Windows blocks: reserved and committed in one call, and released whole, which takes size 0.
 */
#include <windows.h>

#include "tools/hex2bin/present_memory.h"

namespace hex2bin {

void* TakePresentMemory(std::size_t bytes) {
  return ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void GivePresentMemory(void* memory, std::size_t) { ::VirtualFree(memory, 0, MEM_RELEASE); }

}  // namespace hex2bin
