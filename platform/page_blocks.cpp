#include <algorithm>
#include <atomic>

#include "platform/memory.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace plat {
namespace {

// Below this many bytes a second thread costs more than it saves.
constexpr size_t kSideBySideFrom = size_t{16} << 20;
constexpr size_t kPiece = size_t{8} << 20;
constexpr size_t kMaxPieces = 64;
constexpr size_t kHelpers = 3;  // besides the calling thread

struct Discard {
  struct Piece {
    char* p;
    size_t bytes;
  };
  Piece pieces[kMaxPieces];
  size_t count = 0;
  std::atomic<size_t> next{0};

  // Cuts [p, p + bytes) into pieces; false when there is no room left.
  bool Add(char* p, size_t bytes) {
    while (bytes > 0) {
      if (count == kMaxPieces) return false;
      const size_t n = std::min(bytes, kPiece);
      pieces[count++] = Piece{p, n};
      p += n;
      bytes -= n;
    }
    return true;
  }
  void Run() {
    for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
      DiscardPages(pieces[i].p, pieces[i].bytes);
    }
  }
  static uint32_t ThreadRun(void* self) {
    static_cast<Discard*>(self)->Run();
    return 0;
  }
};

// Discards the pages of blocks[first..] that fit in one round of pieces and
// returns where the next round starts.
size_t DiscardRound(const PageBlock* blocks, size_t first, size_t count) {
  Discard work;
  size_t i = first;
  while (i < count && work.Add(static_cast<char*>(blocks[i].block), blocks[i].bytes)) ++i;
  // A block cut off when the pieces ran out is discarded in part, which is
  // harmless: it is freed below all the same.
  if (i == first) ++i;
  Handle helpers[kHelpers];
  const size_t wanted = std::min(kHelpers, work.count > 0 ? work.count - 1 : 0);
  for (size_t h = 0; h < wanted; ++h) {
    uint32_t id = 0;
    try {
      helpers[h] = CreateThread(&Discard::ThreadRun, &work, &id);
    } catch (...) {
      break;  // no memory for a thread: the others and this one do the work
    }
  }
  work.Run();
  for (Handle& t : helpers) {
    if (t.IsValid()) WaitForSingleObject(t, INFINITE);
  }
  return i;
}

}  // namespace

void FreePageBlocks(const PageBlock* blocks, size_t count) {
  size_t total = 0;
  for (size_t i = 0; i < count; ++i) total += blocks[i].bytes;
  if (total >= kSideBySideFrom) {
    for (size_t i = 0; i < count;) i = DiscardRound(blocks, i, count);
  }
  for (size_t i = 0; i < count; ++i) FreePages(blocks[i].block, blocks[i].bytes);
}

}  // namespace plat
