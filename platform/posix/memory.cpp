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

namespace {

uintptr_t PageSize() {
  static const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  return page != 0 && (page & (page - 1)) == 0 ? page : 0;
}

// The whole pages inside [block, block + bytes): false when there are none.
bool WholePages(void* block, size_t bytes, void** begin, size_t* length) {
  const uintptr_t page = PageSize();
  if (block == nullptr || page == 0) return false;
  const uintptr_t b = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
  const uintptr_t e = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(page - 1);
  if (e <= b) return false;
  *begin = reinterpret_cast<void*>(b);
  *length = e - b;
  return true;
}

}  // namespace

void DiscardPages(void* block, size_t bytes) {
  void* begin = nullptr;
  size_t length = 0;
  if (WholePages(block, bytes, &begin, &length)) ::madvise(begin, length, MADV_DONTNEED);
}

void PrefaultPages(void* block, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  // Only whole pages inside the range: its first and last pages may hold
  // other allocations, which are left to fault as they do.
  void* begin = nullptr;
  size_t length = 0;
  if (!WholePages(block, bytes, &begin, &length)) return;
  // A hint: an older kernel refuses it (EINVAL), and without memory the pages
  // fault later as they would have.
  ::madvise(begin, length, MADV_POPULATE_WRITE);
#else
  (void)block;
  (void)bytes;
#endif
}

}  // namespace plat
