// Waitable objects (events, threads), waits on one or several of them, and
// critical sections.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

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
  mutable std::mutex mu_;
  std::shared_ptr<detail::KernelObject> obj_;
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

// Recursive critical section. Usable with std::lock_guard / std::unique_lock.
#ifdef _WIN32
// The system's critical section.
class CriticalSection {
 public:
  CriticalSection() { ::InitializeCriticalSection(&cs_); }
  ~CriticalSection() { ::DeleteCriticalSection(&cs_); }
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;
  void Enter() { ::EnterCriticalSection(&cs_); }
  void Leave() { ::LeaveCriticalSection(&cs_); }
  bool TryEnter() { return ::TryEnterCriticalSection(&cs_) != 0; }
  void lock() { Enter(); }
  void unlock() { Leave(); }
  bool try_lock() { return TryEnter(); }

 private:
  CRITICAL_SECTION cs_;
};
#else
class CriticalSection {
 public:
  void Enter() { mu_.lock(); }
  void Leave() { mu_.unlock(); }
  bool TryEnter() { return mu_.try_lock(); }
  void lock() { mu_.lock(); }
  void unlock() { mu_.unlock(); }
  bool try_lock() { return mu_.try_lock(); }

 private:
  std::recursive_mutex mu_;
};
#endif

}  // namespace plat
