// The memory of one channel store: its entries, groups, their texts and
// programmes, and the containers that index them. Small blocks are carved from
// big chunks and kept, once freed, on one free list per size class for the
// next block of that size (a refresh replaces texts and programmes, so the
// store reuses what the previous list left rather than growing); big blocks
// come from the heap one by one. Destroying the arena gives the chunks back
// in one go, whatever was left in them, which is what lets the store drop
// 100,000 entries without freeing them element by element.
//
// Thread-safe: a merge and the last release of an entry may happen on
// different threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <mutex>

#include "platform/page_backer.h"

class StoreArena final : public std::pmr::memory_resource {
 public:
  StoreArena();
  ~StoreArena() override;
  StoreArena(const StoreArena&) = delete;
  StoreArena& operator=(const StoreArena&) = delete;

  // Bytes taken from the heap (chunks and big blocks) and bytes handed out
  // and not yet given back, for tests and benchmarks.
  size_t HeldBytes();
  size_t UsedBytes();

  // Entries and groups are counted: an arena whose owner has gone (see
  // ReleaseOwner) lives on until the last of them is released.
  void* AllocateObject(size_t bytes, size_t align);
  void ReleaseObject(void* p, size_t bytes, size_t align);
  // The owner lets go of the arena. With no entry or group left it is
  // destroyed at once; otherwise the last release of one destroys it. The
  // arena must have been created with std::make_unique and released from its
  // unique_ptr by the caller.
  void ReleaseOwner();

  // While one lives, the blocks this thread carves are not backed ahead (see
  // CarveLocked): for room that several threads fill side by side
  // afterwards, so that the first touches of its pages are spread over them
  // instead of taken one after the other here.
  class UnbackedCarving {
   public:
    UnbackedCarving();
    ~UnbackedCarving();
    UnbackedCarving(const UnbackedCarving&) = delete;
    UnbackedCarving& operator=(const UnbackedCarving&) = delete;

   private:
    bool was_;
  };

  // The largest block kept on a free list; bigger ones come from the heap.
  static constexpr size_t kMaxPooled = 4096;

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  struct Chunk;
  struct BigBlock;

  void* do_allocate(size_t bytes, size_t align) override;
  void do_deallocate(void* p, size_t bytes, size_t align) override;
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }

  void* AllocateLocked(size_t bytes, size_t align);
  void DeallocateLocked(void* p, size_t bytes, size_t align);
  void* CarveLocked(size_t blockSize);
  void KeepRemainderLocked();
  void DropObject();
  void BackAheadLocked();
  size_t BackStepLocked() const;

  std::mutex mu_;
  // A big arena's pages are backed ahead of the carving on a thread of their
  // own; stopped first when the arena goes.
  std::unique_ptr<plat::PageBacker> backer_;
  bool backerTried_ = false;
  FreeBlock* free_[128] = {};
  char* cur_ = nullptr;  // bump region of the newest chunk
  char* end_ = nullptr;
  char* backed_ = nullptr;  // the newest chunk's pages are backed up to here
  Chunk* chunks_ = nullptr;
  BigBlock* big_ = nullptr;  // doubly linked
  size_t nextChunk_;
  size_t nextPageChunk_;
  size_t held_ = 0;
  size_t used_ = 0;
  // Live entries and groups, plus one for the owner.
  std::atomic<size_t> objects_{1};
};

// The allocator of entries and groups (their shared_ptr control block and
// object in one block), counted by the arena.
template <typename T>
class StoreObjectAllocator {
 public:
  using value_type = T;
  explicit StoreObjectAllocator(StoreArena* arena) noexcept : arena_(arena) {}
  template <typename U>
  StoreObjectAllocator(const StoreObjectAllocator<U>& other) noexcept : arena_(other.arena()) {}
  T* allocate(size_t n) {
    return static_cast<T*>(arena_->AllocateObject(n * sizeof(T), alignof(T)));
  }
  void deallocate(T* p, size_t n) noexcept { arena_->ReleaseObject(p, n * sizeof(T), alignof(T)); }
  StoreArena* arena() const noexcept { return arena_; }
  template <typename U>
  bool operator==(const StoreObjectAllocator<U>& other) const noexcept {
    return arena_ == other.arena();
  }

 private:
  StoreArena* arena_;
};
