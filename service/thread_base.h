// The base of every thread the library starts: one platform thread, a stop
// request, a stop with time-out that ends in termination, and a wait that keeps
// dispatching the caller's window messages.
//
// Ownership: a thread object must be owned through std::shared_ptr (StartThread
// refuses otherwise). The running thread holds a reference of its own, so an
// object whose thread was terminated (termination is cooperative on this
// platform: the thread runs on until its next platform call) stays alive for as
// long as that thread may still touch it, even after its owner has let it go.
//
// Handle: only the owner's side (StartThread, StopThread, WaitThread, the
// destructor) closes the thread handle; the thread itself never does. Nobody
// waits on a closed handle.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/sync.h"
#include "platform/thread_annotations.h"

class CThreadBase : public std::enable_shared_from_this<CThreadBase> {
 public:
  static constexpr uint32_t kTerminatedExitCode = 0xFFFFFFF4u;  // -12

  CThreadBase();
  // Does not stop the thread (owners stop it first).
  virtual ~CThreadBase();
  CThreadBase(const CThreadBase&) = delete;
  CThreadBase& operator=(const CThreadBase&) = delete;

  // Records a non-null name and starts the thread unless it is running. True
  // when a new thread was created.
  bool StartThread(const char* name);
  bool IsRunning();
  // Signals `event` (when valid) and waits in 100 ms steps; after `timeoutMs`
  // (0 or less: in effect no limit) the thread is terminated. True when the
  // thread ended by itself. A terminated thread's stop request stays set for
  // good (see StopThread); it is cleared when the thread ended by itself.
  bool StopThread(const plat::Handle* event, int32_t timeoutMs);
  // Returns once the thread has ended, dispatching the calling thread's
  // messages meanwhile. No time limit.
  void WaitThread(const plat::Handle* event);

  void RequestStop();
  bool IsStopRequested();

  std::string Name();
  uint32_t ThreadId() const { return threadId_.load(std::memory_order_relaxed); }
  bool HasBegun() const { return begun_.load(std::memory_order_relaxed); }

 protected:
  // The thread's body; its result is the exit code.
  virtual uint32_t ThreadWorkFunc() { return 0; }

 private:
  static uint32_t StartRoutine(void* arg);
  bool IsRunningLocked() REQUIRES(controlLock_);
  void CloseHandleLocked() REQUIRES(controlLock_);

  plat::CriticalSection controlLock_;  // StartThread, IsRunning, StopThread, WaitThread
  plat::Mutex flagLock_;
  plat::Mutex nameLock_;
  std::string name_ GUARDED_BY(nameLock_);
  std::atomic<uint32_t> threadId_{0};
  plat::Handle thread_ GUARDED_BY(controlLock_);
  std::atomic<bool> begun_{false};
  bool stopRequested_ GUARDED_BY(flagLock_) = false;
};
