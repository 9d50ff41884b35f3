// Shared state behind the waitable objects, threads, message queues and the
// clock. One process-wide lock and condition variable serve every wait; that
// keeps wait-all atomic and lets the manual clock wake timed waits.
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

// Current time of the active clock in ms. Caller may or may not hold K().mu.
uint64_t NowMs();
// Real-clock deadline for a timed wait (only meaningful with the real clock).
bool ManualClockActive();

// The calling thread's record (created on first use). Caller holds K().mu.
ThreadRecord& CurrentThreadLocked();

// Parks the calling thread for good when it has been terminated. Caller holds
// the lock in `lk`.
void ParkIfTerminatedLocked(std::unique_lock<std::mutex>& lk);

}  // namespace plat::detail
