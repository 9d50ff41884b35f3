// Reading channels ahead of their merge on helper threads.
#include "channels/chunk_read_ahead.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/thread.h"

namespace {

enum SlotState : uint8_t { kEmpty, kRead, kCut };

struct Shared {
  Shared(size_t chunkCount, size_t slotCount, const std::function<bool(size_t, size_t)>& readChunk)
      : chunks(chunkCount), slots(slotCount), state(slotCount, kEmpty), read(readChunk) {}

  // Claims the next chunk and reads it; false when there is none to claim,
  // or (unless `wait`) none that has a free slot. Called with `lock` held.
  bool ReadOne(std::unique_lock<std::mutex>& lock, bool wait) {
    // A helper that finds the ring full sleeps until half of it is free,
    // so that it is not woken for every chunk merged.
    while (!stop && next < chunks && next >= merged + slots) {
      if (!wait) return false;
      ++sleepers;
      roomy.wait(lock, [&] { return stop || next + slots / 2 < merged + slots; });
      --sleepers;
    }
    if (stop || next == chunks) return false;
    const size_t c = next++;
    lock.unlock();
    const bool whole = read(c, c % slots);
    lock.lock();
    state[c % slots] = whole ? kRead : kCut;
    if (merging) filled.notify_one();
    return true;
  }

  std::mutex mu;
  std::condition_variable filled;  // a slot was read (the merging thread waits)
  std::condition_variable roomy;   // slots were freed (helpers wait)
  const size_t chunks;
  const size_t slots;
  size_t next = 0;    // the next chunk to claim
  size_t merged = 0;  // the chunks merged so far
  size_t sleepers = 0;
  bool merging = false;  // the merging thread waits for a slot
  bool stop = false;
  std::vector<SlotState> state;
  const std::function<bool(size_t, size_t)>& read;
};

uint32_t RunHelper(void* arg) {
  Shared* shared = static_cast<Shared*>(arg);
  std::unique_lock<std::mutex> lock(shared->mu);
  while (shared->ReadOne(lock, true)) {
  }
  return 0;
}

// Stops the helpers and waits for them, however the merge ends.
class Helpers {
 public:
  Helpers(Shared* shared, size_t count) : shared_(shared) {
    for (size_t k = 0; k < count; ++k) {
      uint32_t id = 0;
      try {
        plat::Handle thread = plat::CreateThread(&RunHelper, shared, &id);
        if (!thread.IsValid()) break;
        threads_.push_back(std::move(thread));
      } catch (...) {
        break;  // the ones started so far do the reading
      }
    }
  }
  ~Helpers() {
    {
      std::lock_guard<std::mutex> hold(shared_->mu);
      shared_->stop = true;
    }
    shared_->roomy.notify_all();
    for (const plat::Handle& thread : threads_) plat::WaitForSingleObject(thread, plat::INFINITE);
  }
  Helpers(const Helpers&) = delete;
  Helpers& operator=(const Helpers&) = delete;

 private:
  Shared* shared_;
  std::vector<plat::Handle> threads_;
};

}  // namespace

bool ReadAhead(size_t chunks, size_t slots, size_t helpers,
               const std::function<bool(size_t chunk, size_t slot)>& read,
               const std::function<void(size_t chunk, size_t slot)>& merge) {
  if (chunks == 0) return true;
  if (slots == 0) slots = 1;
  if (helpers > chunks - 1) helpers = chunks - 1;
  Shared shared(chunks, slots, read);
  Helpers running(&shared, helpers);
  for (size_t c = 0; c < chunks; ++c) {
    const size_t slot = c % slots;
    SlotState state;
    {
      std::unique_lock<std::mutex> lock(shared.mu);
      // Reads a chunk itself rather than wait while one is left to claim.
      while (shared.state[slot] == kEmpty) {
        if (shared.ReadOne(lock, false)) continue;
        shared.merging = true;
        shared.filled.wait(lock, [&] { return shared.state[slot] != kEmpty; });
        shared.merging = false;
      }
      state = shared.state[slot];
    }
    merge(c, slot);
    if (state == kCut) return false;
    bool wake = false;
    {
      std::lock_guard<std::mutex> hold(shared.mu);
      shared.state[slot] = kEmpty;
      shared.merged = c + 1;
      wake = shared.sleepers != 0 && shared.next + slots / 2 < shared.merged + slots;
    }
    if (wake) shared.roomy.notify_all();
  }
  return true;
}
