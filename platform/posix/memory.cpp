#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace plat {

void* AllocatePages(size_t bytes) {
  // Mapped with room to align, then trimmed to the aligned block.
  const size_t mapped = bytes + kPageBlockBytes;
  void* p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(p);
  const uintptr_t aligned = (start + kPageBlockBytes - 1) & ~(uintptr_t{kPageBlockBytes} - 1);
  if (aligned > start) ::munmap(p, aligned - start);
  const uintptr_t end = start + mapped;
  if (end > aligned + bytes)
    ::munmap(reinterpret_cast<void*>(aligned + bytes), end - aligned - bytes);
  void* block = reinterpret_cast<void*>(aligned);
  return block;
}

void FreePages(void* block, size_t bytes) {
  if (block != nullptr) ::munmap(block, bytes);
}

void PrefaultPages(void* block, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  static const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  if (block == nullptr || page == 0 || (page & (page - 1)) != 0) return;
  // Only whole pages inside the range: its first and last pages may hold
  // other allocations, which are left to fault as they do.
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(page - 1);
  if (end <= begin) return;
  // A hint: an older kernel refuses it (EINVAL), and without memory the pages
  // fault later as they would have.
  ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)block;
  (void)bytes;
#endif
}

}  // namespace plat
