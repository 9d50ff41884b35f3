#include "fetch/list_alloc.h"

#include <atomic>
#include <cstdlib>

#include "platform/memory.h"

namespace {

// List texts run to hundreds of MiB; such blocks are backed by large pages
// where the system allows it, since their first write would otherwise fault
// once per 4 KiB page (about as long as decompressing into them takes). Only
// blocks that the C library maps on their own (it does so for every block of
// 32 MiB and more) are advised: the advice then goes with the block when it
// is released, and never reaches the heap that small objects share.
constexpr size_t kLargeBlock = 32u << 20;

void* Advised(void* block, size_t size) {
  if (block != nullptr && size >= kLargeBlock) plat::AdviseLargeBlock(block, size);
  return block;
}

std::atomic<int> g_failAfter{0};  // 0 = off
std::atomic<int64_t> g_calls{0};

bool ShouldFail() {
  g_calls.fetch_add(1, std::memory_order_relaxed);
  int n = g_failAfter.load(std::memory_order_relaxed);
  if (n == 0) return false;
  if (n == 1) return true;
  g_failAfter.store(n - 1, std::memory_order_relaxed);
  return false;
}

}  // namespace

void* ListAlloc(size_t size) { return ShouldFail() ? nullptr : Advised(std::malloc(size), size); }

void* ListRealloc(void* block, size_t size) {
  return ShouldFail() ? nullptr : Advised(std::realloc(block, size), size);
}

void FailListAllocAfterForTesting(int n) { g_failAfter.store(n, std::memory_order_relaxed); }

int64_t ListAllocCallsForTesting() { return g_calls.load(std::memory_order_relaxed); }
