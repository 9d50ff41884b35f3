#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace plat {

void AdviseLargeBlock(void* block, size_t size) {
#ifdef MADV_HUGEPAGE
  if (block == nullptr) return;
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  if (page == 0 || (page & (page - 1)) != 0) return;
  // Only whole pages inside the block: the advice applies to address ranges,
  // and the block's first and last pages may hold other allocations.
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(page - 1);
  if (end <= begin) return;
  madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);  // a hint: result unused
#else
  (void)block;
  (void)size;
#endif
}

}  // namespace plat
