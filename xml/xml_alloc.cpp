/*
 * Wraps the C heap with a per-thread countdown that decides whether each allocation may proceed.
 */
#include "xml/xml_alloc.h"

#include <cstdlib>

namespace kivxml {
namespace {

thread_local long t_allocationsLeft = -1;

bool Permitted() {
  if (t_allocationsLeft < 0) return true;
  if (t_allocationsLeft == 0) return false;
  --t_allocationsLeft;
  return true;
}

}  // namespace

void* Malloc(size_t bytes) { return Permitted() ? std::malloc(bytes == 0 ? 1 : bytes) : nullptr; }

// A null result leaves the old block allocated; size 0 becomes 1, so nothing is freed.
void* Realloc(void* block, size_t bytes) {
  return Permitted() ? std::realloc(block, bytes == 0 ? 1 : bytes) : nullptr;
}

void Free(void* block) { std::free(block); }

void FailAllocationsAfter(long count) { t_allocationsLeft = count; }

}  // namespace kivxml
