#include "platform/memory.h"

#include "platform/win32_headers.h"

namespace plat {

// Large pages need a privilege a viewer's account does not have: ordinary
// committed pages, which the allocation granularity aligns to 64 KB.
void* AllocatePages(size_t bytes) {
  return ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void FreePages(void* block, size_t /*bytes*/) {
  if (block != nullptr) ::VirtualFree(block, 0, MEM_RELEASE);
}

// Committed pages come zero-filled on first touch, and the system has no call
// that backs anonymous pages ahead of it: they fault in as it gives them.
void PrefaultPages(void* /*block*/, size_t /*bytes*/) {}

}  // namespace plat
