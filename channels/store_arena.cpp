#include "channels/store_arena.h"

#include <algorithm>
#include <bit>
#include <new>

#include "platform/memory.h"
#include "platform/page_backer.h"

namespace {

constexpr size_t kGrain = 16;  // every pooled block is a multiple, and aligned to it
constexpr size_t kFirstChunk = 8 * 1024;
// Below the C runtime's usual threshold for mapping a block of its own, so
// that giving the chunks back returns them to the heap rather than unmapping
// them page by page.
constexpr size_t kMaxChunk = 64 * 1024;
// A big store takes its chunks as whole pages from the system, each twice the
// last up to kMaxPageChunk: the 200 MB of a 100,000-channel store go back in
// a dozen calls rather than a hundred, and each call costs the system a flush
// of every processor the process runs on. Only the pages carved into are
// backed, a step at a time in one call each, and once kBackAheadFrom bytes
// are in use a thread of the arena's own backs the step after (so that the
// system clears those pages on another processor): a chunk's untouched tail
// takes address space and no memory, and what is backed past the carving
// stays within two steps of a sixteenth of what is in use, up to 2 MiB each.
constexpr size_t kPagesFrom = 4 * 1024 * 1024;
constexpr size_t kMaxPageChunk = 32 * 1024 * 1024;
constexpr size_t kMinBackStep = 256 * 1024;
constexpr size_t kMaxBackStep = 2 * 1024 * 1024;
constexpr size_t kBackAheadFrom = 32 * 1024 * 1024;
constexpr size_t kPageBatch = 64;    // page chunks given back in one call
constexpr size_t kFineLimit = 1024;  // 16-byte steps up to here, then four per doubling
constexpr size_t kClasses = kFineLimit / kGrain + 8;

size_t RoundUp(size_t v, size_t to) { return (v + to - 1) / to * to; }

// The size class of a request and the size of its blocks.
size_t ClassOf(size_t bytes, size_t* blockSize) {
  if (bytes <= kFineLimit) {
    const size_t size = RoundUp(bytes == 0 ? 1 : bytes, kGrain);
    *blockSize = size;
    return size / kGrain - 1;
  }
  const int shift = std::bit_width(bytes - 1) - 1;  // 10 for 1025..2048, 11 up to 4096
  const size_t step = size_t{1} << (shift - 2);
  const size_t size = RoundUp(bytes, step);
  *blockSize = size;
  return kFineLimit / kGrain + static_cast<size_t>(shift - 10) * 4 + size / step - 5;
}

// The largest class whose blocks fit in `bytes` (at least kGrain).
size_t ClassAtMost(size_t bytes, size_t* blockSize) {
  if (bytes <= kFineLimit) {
    *blockSize = bytes / kGrain * kGrain;
    return *blockSize / kGrain - 1;
  }
  const int shift = std::bit_width(bytes) - 1;
  const size_t step = size_t{1} << (shift - 2);
  const size_t size = std::min(bytes / step * step, StoreArena::kMaxPooled);
  return ClassOf(size, blockSize);
}

std::pmr::memory_resource* Upstream() { return std::pmr::new_delete_resource(); }

}  // namespace

struct StoreArena::Chunk {
  Chunk* next;
  size_t bytes;  // with this header
  bool pages;    // from plat::AllocatePages, else from the heap
};

struct StoreArena::BigBlock {
  BigBlock* prev;
  BigBlock* next;
  size_t bytes;   // with the header
  size_t align;   // of the whole allocation
  size_t header;  // bytes before the caller's block
};

static_assert(sizeof(void*) <= kGrain);

StoreArena::StoreArena() : nextChunk_(kFirstChunk), nextPageChunk_(plat::kPageBlockBytes) {}

StoreArena::~StoreArena() {
  backer_.reset();  // touches the chunks no more
  // Oldest first: the heap then merges the chunks as they come back and
  // returns them to the system in few large pieces rather than chunk by chunk.
  Chunk* oldest = nullptr;
  while (chunks_ != nullptr) {
    Chunk* next = chunks_->next;
    chunks_->next = oldest;
    oldest = chunks_;
    chunks_ = next;
  }
  // The page chunks go back together, a batch at a time (their headers are
  // read before any of them goes).
  plat::PageBlock batch[kPageBatch];
  size_t inBatch = 0;
  for (Chunk* c = oldest; c != nullptr;) {
    Chunk* next = c->next;
    if (c->pages) {
      batch[inBatch++] = plat::PageBlock{c, c->bytes};
      if (inBatch == kPageBatch) {
        plat::FreePageBlocks(batch, inBatch);
        inBatch = 0;
      }
    } else {
      Upstream()->deallocate(c, c->bytes, kGrain);
    }
    c = next;
  }
  plat::FreePageBlocks(batch, inBatch);
  for (BigBlock* b = big_; b != nullptr;) {
    BigBlock* next = b->next;
    Upstream()->deallocate(b, b->bytes, b->align);
    b = next;
  }
}

size_t StoreArena::HeldBytes() {
  std::lock_guard<std::mutex> g(mu_);
  return held_;
}

size_t StoreArena::UsedBytes() {
  std::lock_guard<std::mutex> g(mu_);
  return used_;
}

void* StoreArena::do_allocate(size_t bytes, size_t align) {
  std::lock_guard<std::mutex> g(mu_);
  return AllocateLocked(bytes, align);
}

void StoreArena::do_deallocate(void* p, size_t bytes, size_t align) {
  std::lock_guard<std::mutex> g(mu_);
  DeallocateLocked(p, bytes, align);
}

void* StoreArena::AllocateObject(size_t bytes, size_t align) {
  void* p = allocate(bytes, align);
  objects_.fetch_add(1, std::memory_order_relaxed);
  return p;
}

void StoreArena::ReleaseObject(void* p, size_t bytes, size_t align) {
  deallocate(p, bytes, align);
  DropObject();
}

void StoreArena::ReleaseOwner() { DropObject(); }

void StoreArena::DropObject() {
  if (objects_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    // The last reference of a counted object: the arena's owner has let go
    // (ReleaseOwner) and this was the last entry or group alive.
    delete this;
  }
}

void* StoreArena::AllocateLocked(size_t bytes, size_t align) {
  if (bytes > kMaxPooled || align > kGrain) {
    const size_t a = std::max(align, kGrain);
    const size_t header = RoundUp(sizeof(BigBlock), a);
    auto* b = static_cast<BigBlock*>(Upstream()->allocate(header + bytes, a));
    b->prev = nullptr;
    b->next = big_;
    b->bytes = header + bytes;
    b->align = a;
    b->header = header;
    if (big_ != nullptr) big_->prev = b;
    big_ = b;
    held_ += b->bytes;
    used_ += bytes;
    return reinterpret_cast<char*>(b) + header;
  }
  size_t blockSize = 0;
  const size_t c = ClassOf(bytes, &blockSize);
  used_ += blockSize;
  if (FreeBlock* f = free_[c]) {
    free_[c] = f->next;
    return f;
  }
  try {
    return CarveLocked(blockSize);
  } catch (...) {
    used_ -= blockSize;
    throw;
  }
}

void StoreArena::DeallocateLocked(void* p, size_t bytes, size_t align) {
  if (p == nullptr) return;
  if (bytes > kMaxPooled || align > kGrain) {
    const size_t a = std::max(align, kGrain);
    auto* b = reinterpret_cast<BigBlock*>(static_cast<char*>(p) - RoundUp(sizeof(BigBlock), a));
    if (b->prev != nullptr) b->prev->next = b->next;
    if (b->next != nullptr) b->next->prev = b->prev;
    if (big_ == b) big_ = b->next;
    held_ -= b->bytes;
    used_ -= bytes;
    Upstream()->deallocate(b, b->bytes, b->align);
    return;
  }
  size_t blockSize = 0;
  const size_t c = ClassOf(bytes, &blockSize);
  used_ -= blockSize;
  auto* f = static_cast<FreeBlock*>(p);
  f->next = free_[c];
  free_[c] = f;
}

namespace {
thread_local bool t_unbacked = false;
}  // namespace

StoreArena::UnbackedCarving::UnbackedCarving() : was_(t_unbacked) { t_unbacked = true; }
StoreArena::UnbackedCarving::~UnbackedCarving() { t_unbacked = was_; }

void* StoreArena::CarveLocked(size_t blockSize) {
  if (static_cast<size_t>(end_ - cur_) < blockSize) {
    const size_t header = RoundUp(sizeof(Chunk), kGrain);
    size_t bytes = nextChunk_;
    Chunk* chunk = nullptr;
    bool pages = false;
    if (held_ >= kPagesFrom) {
      bytes = nextPageChunk_;
      chunk = static_cast<Chunk*>(plat::AllocatePages(bytes));
      pages = chunk != nullptr;
      if (pages) nextPageChunk_ = std::min(nextPageChunk_ * 2, kMaxPageChunk);
    }
    if (chunk == nullptr) {
      bytes = nextChunk_;
      chunk = static_cast<Chunk*>(Upstream()->allocate(bytes, kGrain));
      nextChunk_ = std::min(nextChunk_ * 2, kMaxChunk);
    }
    KeepRemainderLocked();
    chunk->next = chunks_;
    chunk->bytes = bytes;
    chunk->pages = pages;
    chunks_ = chunk;
    held_ += bytes;
    cur_ = reinterpret_cast<char*>(chunk) + header;
    end_ = reinterpret_cast<char*>(chunk) + bytes;
    backed_ = pages ? reinterpret_cast<char*>(chunk) : end_;
  }
  void* p = cur_;
  cur_ += blockSize;
  if (cur_ > backed_) {
    // Carved from start to end: the next step of pages in one call (unless
    // this thread leaves them to the threads that will fill its blocks).
    const size_t step = std::min(std::max(BackStepLocked(), static_cast<size_t>(cur_ - backed_)),
                                 static_cast<size_t>(end_ - backed_));
    const bool canBack = !t_unbacked && plat::PrefaultPages(backed_, step);
    backed_ += step;
    if (canBack && end_ > backed_ && used_ >= kBackAheadFrom) BackAheadLocked();
  }
  return p;
}

void StoreArena::BackAheadLocked() {
  if (!backer_ && !backerTried_) {
    backerTried_ = true;
    try {
      auto backer = std::make_unique<plat::PageBacker>();
      if (backer->Start()) backer_ = std::move(backer);
    } catch (const std::bad_alloc&) {
      // No backer: the carving backs its own pages.
    }
  }
  if (backer_) {
    backer_->Ask(backed_, std::min(BackStepLocked(), static_cast<size_t>(end_ - backed_)));
  }
}

size_t StoreArena::BackStepLocked() const {
  return std::clamp(used_ / 16 / kMinBackStep * kMinBackStep, kMinBackStep, kMaxBackStep);
}

// What is left of the newest chunk goes onto the free lists, so that a new
// chunk wastes nothing but less than the smallest block.
void StoreArena::KeepRemainderLocked() {
  size_t left = static_cast<size_t>(end_ - cur_);
  while (left >= kGrain) {
    size_t blockSize = 0;
    const size_t c = ClassAtMost(left, &blockSize);
    auto* f = reinterpret_cast<FreeBlock*>(cur_);
    f->next = free_[c];
    free_[c] = f;
    cur_ += blockSize;
    left -= blockSize;
  }
  cur_ = end_ = backed_ = nullptr;
}

static_assert(kClasses <= 128, "free_ has room for every class");
