// Allocation for list buffers that are handed over with a "caller frees"
// flag: heap blocks (released with std::free) and, for decoded texts of
// kListPagesFrom bytes and more, whole pages from the system (released with
// plat::FreePageBlocks, which gives a big block back on a few threads side by
// side). Tests make allocations fail through fetch/testing/list_alloc_faults.h.
#pragma once

#include <cstddef>
#include <cstdint>

void* ListAlloc(size_t size);
void* ListRealloc(void* block, size_t size);

inline constexpr size_t kListPagesFrom = size_t{16} << 20;
// `size` bytes of whole pages (the block's size is stored in *mapped), or null.
char* ListAllocPages(size_t size, size_t* mapped);
