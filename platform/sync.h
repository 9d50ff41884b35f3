// Waitable objects (events, threads), waits on one or several of them, and
// critical sections.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/thread_annotations.h"

#ifdef _WIN32
#include "platform/win32_headers.h"
#endif

namespace plat {

constexpr uint32_t INFINITE = 0xFFFFFFFFu;
constexpr uint32_t WAIT_OBJECT_0 = 0;
constexpr uint32_t WAIT_TIMEOUT = 258;
constexpr uint32_t WAIT_FAILED = 0xFFFFFFFFu;
constexpr uint32_t MAXIMUM_WAIT_OBJECTS = 64;

namespace detail {
struct KernelObject;
}

// A plain (not recursive) lock the compiler checks. Taken with std::lock_guard.
class CAPABILITY("mutex") Mutex {
 public:
  void lock() ACQUIRE() { mu_.lock(); }
  void unlock() RELEASE() { mu_.unlock(); }
  bool try_lock() TRY_ACQUIRE(true) { return mu_.try_lock(); }

 private:
  std::mutex mu_;
};

// A shared reference to a waitable object. Copies refer to the same object, which
// lives while any copy holds it. Close() drops only this copy's reference, so one
// side closing its handle never invalidates another side's copy. A Handle may be
// closed on one thread while another copies or waits on it.
class Handle {
 public:
  Handle() = default;
  explicit Handle(std::shared_ptr<detail::KernelObject> obj) : obj_(std::move(obj)) {}
  Handle(const Handle& other);
  Handle& operator=(const Handle& other);
  Handle(Handle&& other) noexcept;
  Handle& operator=(Handle&& other) noexcept;
  ~Handle() = default;

  bool IsValid() const;
  explicit operator bool() const { return IsValid(); }
  void Close();
  std::shared_ptr<detail::KernelObject> Get() const;

 private:
  mutable Mutex mu_;
  std::shared_ptr<detail::KernelObject> obj_ GUARDED_BY(mu_);
};

// Events. The name is accepted for the callers' benefit and ignored: every
// event is private to its creator.
Handle CreateEvent(bool manualReset, bool initialState, const char* name = nullptr);
bool SetEvent(const Handle& event);
bool ResetEvent(const Handle& event);

// WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED (invalid handle). A thread handle is
// signalled when the thread has ended. A successful wait on an auto-reset event
// consumes its signal.
uint32_t WaitForSingleObject(const Handle& h, uint32_t timeoutMs);

// Wait-any returns WAIT_OBJECT_0 + the index of the first signalled object;
// wait-all returns WAIT_OBJECT_0 once every object is signalled together, and then
// consumes the signals of all auto-reset events in one atomic step, so of two
// threads waiting on the same set only one obtains a given set of signals.
// WAIT_FAILED when count is 0 or above 64 or any handle is invalid.
uint32_t WaitForMultipleObjects(uint32_t count, const Handle* handles, bool waitAll,
                                uint32_t timeoutMs);

// Recursive critical section, a lock the compiler checks (GUARDED_BY(cs)).
// Take it with std::lock_guard, which knows it (below). The check knows no
// recursion: entering it twice in one function is reported.
#ifdef _WIN32
// The system's critical section.
class CAPABILITY("mutex") CriticalSection {
 public:
  CriticalSection() { ::InitializeCriticalSection(&cs_); }
  ~CriticalSection() { ::DeleteCriticalSection(&cs_); }
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;
  void Enter() ACQUIRE() { ::EnterCriticalSection(&cs_); }
  void Leave() RELEASE() { ::LeaveCriticalSection(&cs_); }
  bool TryEnter() TRY_ACQUIRE(true) { return ::TryEnterCriticalSection(&cs_) != 0; }
  void lock() ACQUIRE() { Enter(); }
  void unlock() RELEASE() { Leave(); }
  bool try_lock() TRY_ACQUIRE(true) { return TryEnter(); }

 private:
  CRITICAL_SECTION cs_;
};
#else
class CAPABILITY("mutex") CriticalSection {
 public:
  void Enter() ACQUIRE() { mu_.lock(); }
  void Leave() RELEASE() { mu_.unlock(); }
  bool TryEnter() TRY_ACQUIRE(true) { return mu_.try_lock(); }
  void lock() ACQUIRE() { mu_.lock(); }
  void unlock() RELEASE() { mu_.unlock(); }
  bool try_lock() TRY_ACQUIRE(true) { return mu_.try_lock(); }

 private:
  std::recursive_mutex mu_;
};
#endif

// Holds a checked lock for its scope. std::lock_guard of the two lock types
// above is this class, so that existing lockers are checked too.
template <typename Lock>
class SCOPED_CAPABILITY ScopedLock {
 public:
  explicit ScopedLock(Lock& lock) ACQUIRE(lock) : lock_(lock) { lock_.lock(); }
  ScopedLock(Lock& lock, std::adopt_lock_t) REQUIRES(lock) : lock_(lock) {}
  ~ScopedLock() RELEASE() { lock_.unlock(); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  Lock& lock_;
};

}  // namespace plat

// std::lock_guard of a checked lock is a ScopedLock (its constructor and
// destructor carry the annotations; the library's own lock_guard has none).
template <>
class SCOPED_CAPABILITY std::lock_guard<plat::CriticalSection>
    : public plat::ScopedLock<plat::CriticalSection> {
 public:
  explicit lock_guard(plat::CriticalSection& cs) ACQUIRE(cs) : ScopedLock(cs) {}
  ~lock_guard() RELEASE() = default;
};
template <>
class SCOPED_CAPABILITY std::lock_guard<plat::Mutex> : public plat::ScopedLock<plat::Mutex> {
 public:
  explicit lock_guard(plat::Mutex& mu) ACQUIRE(mu) : ScopedLock(mu) {}
  ~lock_guard() RELEASE() = default;
};
