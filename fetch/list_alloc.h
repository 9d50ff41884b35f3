// Heap allocation for list buffers that are handed over with a "caller frees"
// flag (released with std::free). Tests make allocations fail through
// fetch/testing/list_alloc_faults.h.
#pragma once

#include <cstddef>
#include <cstdint>

void* ListAlloc(size_t size);
void* ListRealloc(void* block, size_t size);
