// Shared state behind the waitable objects, threads and message queues. One
// process-wide lock and condition variable serve every wait; that keeps
// wait-all atomic.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/thread.h"

namespace plat::detail {

enum class Kind { kEvent, kThread };

struct KernelObject {
  Kind kind = Kind::kEvent;
  bool manualReset = false;
  bool signaled = false;
  // Threads only.
  uint32_t exitCode = STILL_ACTIVE;
  bool terminated = false;
  uint32_t threadId = 0;
};

struct ThreadRecord {
  uint32_t id = 0;
  std::shared_ptr<KernelObject> self;  // null for threads not made by CreateThread
  std::deque<Message> queue;
  bool newInput = false;
};

struct Kernel {
  std::mutex mu;
  std::condition_variable cv;
};
Kernel& K();

// The calling thread's record (created on first use). Caller holds K().mu.
ThreadRecord& CurrentThreadLocked();

// Parks the calling thread for good when it has been terminated. Caller holds
// the lock in `lk`.
void ParkIfTerminatedLocked(std::unique_lock<std::mutex>& lk);

}  // namespace plat::detail
