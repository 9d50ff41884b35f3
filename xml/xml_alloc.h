// Heap allocation for the document's text, element table and parse stack.
// Every allocation of the XML library goes through here so that a failed one
// is a null result the caller handles, and so that tests can make allocations
// fail on purpose.
#pragma once

#include <cstddef>

namespace kivxml {

void* Malloc(size_t bytes);
void* Realloc(void* block, size_t bytes);
void Free(void* block);

// Test hook for the calling thread: the next `count` allocations succeed and
// every one after them fails; a negative count switches the failures off.
void FailAllocationsAfter(long count);

// Frees a block of Malloc/Realloc when the owner goes.
struct FreeDeleter {
  void operator()(void* p) const { Free(p); }
};

}  // namespace kivxml
