// A reader-writer lock the compiler checks (GUARDED_BY(mu)): many readers or
// one writer. Readers hold it with SharedMutex::ReadLock, writers with
// SharedMutex::WriteLock; both may let go before the end of their scope.
#pragma once

#include <shared_mutex>

#include "platform/thread_annotations.h"

namespace plat {

class CAPABILITY("mutex") SharedMutex {
 public:
  void lock() ACQUIRE() { mu_.lock(); }
  void unlock() RELEASE() { mu_.unlock(); }
  void lock_shared() ACQUIRE_SHARED() { mu_.lock_shared(); }
  void unlock_shared() RELEASE_SHARED() { mu_.unlock_shared(); }

  class ReadLock;
  class WriteLock;

 private:
  std::shared_mutex mu_;
};

// Holds the lock shared from its construction to unlock() or its end.
class SCOPED_CAPABILITY SharedMutex::ReadLock {
 public:
  explicit ReadLock(SharedMutex& mu) ACQUIRE_SHARED(mu) : mu_(mu) { mu_.lock_shared(); }
  ~ReadLock() RELEASE() {
    if (held_) mu_.unlock_shared();
  }
  void unlock() RELEASE() {
    mu_.unlock_shared();
    held_ = false;
  }
  ReadLock(const ReadLock&) = delete;
  ReadLock& operator=(const ReadLock&) = delete;

 private:
  SharedMutex& mu_;
  bool held_ = true;
};

// Holds the lock exclusively from its construction to unlock() or its end.
class SCOPED_CAPABILITY SharedMutex::WriteLock {
 public:
  explicit WriteLock(SharedMutex& mu) ACQUIRE(mu) : mu_(mu) { mu_.lock(); }
  ~WriteLock() RELEASE() {
    if (held_) mu_.unlock();
  }
  void unlock() RELEASE() {
    mu_.unlock();
    held_ = false;
  }
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;

 private:
  SharedMutex& mu_;
  bool held_ = true;
};

}  // namespace plat
