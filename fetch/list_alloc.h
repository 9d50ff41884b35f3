// Heap allocation for list buffers that are handed over with a "caller frees"
// flag (released with std::free), with a test hook that makes allocations fail.
#pragma once

#include <cstddef>
#include <cstdint>

void* ListAlloc(size_t size);
void* ListRealloc(void* block, size_t size);

// Makes the allocation `n` calls from now (1 = the next one) and every later one
// fail, so that tests reach the out-of-memory paths; 0 switches the failure off.
void FailListAllocAfterForTesting(int n);
// The number of ListAlloc and ListRealloc calls so far.
int64_t ListAllocCallsForTesting();
