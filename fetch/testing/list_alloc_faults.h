// Test hooks of fetch/list_alloc.h.
#pragma once

#include <cstdint>

// Makes the allocation `n` calls from now (1 = the next one) and every later one
// fail, so that tests reach the out-of-memory paths; 0 switches the failure off.
void FailListAllocAfterForTesting(int n);
// The number of ListAlloc and ListRealloc calls so far.
int64_t ListAllocCallsForTesting();
