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
#include "platform/thread_annotations.h"

namespace plat::detail {

// The kernel's lock, which the compiler checks. Native() is for KernelLock's
// waits on the condition variable.
class CAPABILITY("mutex") KernelMutex {
 public:
  void lock() ACQUIRE() { mu_.lock(); }
  void unlock() RELEASE() { mu_.unlock(); }
  std::mutex& Native() { return mu_; }

 private:
  std::mutex mu_;
};

struct Kernel {
  KernelMutex mu;
  std::condition_variable cv;
};
Kernel& K();

// Holds K().mu for its scope; its waits on K().cv give the lock up while
// they wait and hold it again when they return.
class SCOPED_CAPABILITY KernelLock {
 public:
  KernelLock() ACQUIRE(K().mu) : lk_(K().mu.Native()) {}
  ~KernelLock() RELEASE() {}
  KernelLock(const KernelLock&) = delete;
  KernelLock& operator=(const KernelLock&) = delete;
  void Wait() { K().cv.wait(lk_); }
  template <typename TimePoint>
  void WaitUntil(const TimePoint& t) {
    K().cv.wait_until(lk_, t);
  }

 private:
  std::unique_lock<std::mutex> lk_;
};

enum class Kind { kEvent, kThread };

// Kind, reset mode and thread id are fixed when the object is made; the rest
// is under K().mu.
struct KernelObject {
  explicit KernelObject(Kind k, bool manual = false, bool initiallySignaled = false)
      : kind(k), manualReset(manual), signaled(initiallySignaled) {}
  const Kind kind;
  const bool manualReset;
  bool signaled GUARDED_BY(K().mu);
  // Threads only.
  uint32_t exitCode GUARDED_BY(K().mu) = STILL_ACTIVE;
  bool terminated GUARDED_BY(K().mu) = false;
  uint32_t threadId = 0;
};

// Id and object are fixed when the record is made; the queue is under K().mu.
struct ThreadRecord {
  uint32_t id = 0;
  std::shared_ptr<KernelObject> self;  // null for threads not made by CreateThread
  std::deque<Message> queue GUARDED_BY(K().mu);
  bool newInput GUARDED_BY(K().mu) = false;
};

// The calling thread's record (created on first use).
ThreadRecord& CurrentThreadLocked() REQUIRES(K().mu);

// Parks the calling thread for good when it has been terminated.
void ParkIfTerminatedLocked(KernelLock& lk) REQUIRES(K().mu);

}  // namespace plat::detail
