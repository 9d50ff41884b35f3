#include "platform/memory.h"

#include <cstdint>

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

void DiscardPages(void* block, size_t bytes) {
  if (block == nullptr) return;
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  const uintptr_t page = info.dwPageSize;
  if (page == 0 || (page & (page - 1)) != 0) return;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(page - 1);
  if (end <= begin) return;
  // Decommitted, still reserved: the block's MEM_RELEASE frees the rest.
  ::VirtualFree(reinterpret_cast<void*>(begin), end - begin, MEM_DECOMMIT);
}

// Committed pages come zero-filled on first touch, and the system has no call
// that backs anonymous pages ahead of it: they fault in as it gives them.
void PrefaultPages(void* /*block*/, size_t /*bytes*/) {}

}  // namespace plat
