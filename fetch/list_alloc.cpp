/*
 * Routes list allocations, from the heap or in whole pages, through one gate that counts every
 * call and can make calls fail on request.
 */
#include "fetch/list_alloc.h"

#include <atomic>
#include <cstdlib>

#include "fetch/testing/list_alloc_faults.h"
#include "platform/memory.h"

namespace {

std::atomic<int> g_failAfter{0};  // 0 = off
std::atomic<int64_t> g_calls{0};

// With g_failAfter at 3, two calls pass and the third fails; the value then stays at 1, so later
// calls fail too.
bool ShouldFail() {
  g_calls.fetch_add(1, std::memory_order_relaxed);
  int n = g_failAfter.load(std::memory_order_relaxed);
  if (n == 0) return false;
  if (n == 1) return true;
  g_failAfter.store(n - 1, std::memory_order_relaxed);
  return false;
}

}  // namespace

void* ListAlloc(size_t size) { return ShouldFail() ? nullptr : std::malloc(size); }

void* ListRealloc(void* block, size_t size) {
  return ShouldFail() ? nullptr : std::realloc(block, size);
}

char* ListAllocPages(size_t size, size_t* mapped) {
  if (ShouldFail()) return nullptr;
  // Rounds up to whole blocks; the caller needs this size, not the requested one, to release them.
  const size_t bytes =
      (size + plat::kPageBlockBytes - 1) / plat::kPageBlockBytes * plat::kPageBlockBytes;
  char* p = static_cast<char*>(plat::AllocatePages(bytes));
  *mapped = p != nullptr ? bytes : 0;
  return p;
}

void FailListAllocAfterForTesting(int n) { g_failAfter.store(n, std::memory_order_relaxed); }

int64_t ListAllocCallsForTesting() { return g_calls.load(std::memory_order_relaxed); }
