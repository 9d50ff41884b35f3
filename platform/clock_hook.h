// The one point where another clock can enter the platform layer. Nothing in
// the library installs one: the tick count is the system's and every wait is
// the system's wait, after one load of the hook pointer. The test support
// installs its manual clock here (platform/testing/manual_clock.h).
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/sync.h"

namespace plat {

// A timed wait as its caller asked for it.
struct TimedWait {
  uint32_t count = 0;
  const Handle* handles = nullptr;
  bool waitAll = false;
  bool forMessages = false;  // a message wait: new input ends it with WAIT_OBJECT_0 + count
  uint32_t timeoutMs = 0;
  uint32_t threadId = 0;  // the waiting thread (as TerminateThread's handle names it)
};

// SystemWait's result when `wake` ended the wait.
constexpr uint32_t WAIT_WOKEN = 0xFFFFFFFEu;

// The system's own wait for `w`'s objects, for at most `ms` real milliseconds
// (INFINITE: no limit), never routed to the hook. `wake`, when valid, ends the
// wait too (WAIT_WOKEN) and is left signalled; where the system cannot add it
// to the wait (Windows: a wait-all, or a full set of objects) the wait looks
// at it every millisecond.
uint32_t SystemWait(const TimedWait& w, const Handle& wake, uint32_t ms);

// Another clock for every tick count and timed wait of the platform layer.
class ClockHook {
 public:
  virtual uint64_t NowMs() = 0;
  // Runs a timed wait (timeoutMs is not INFINITE) on this clock.
  virtual uint32_t Wait(const TimedWait& w) = 0;
  // The thread has been terminated, possibly inside Wait, which it then never
  // leaves by itself.
  virtual void ThreadTerminated(uint32_t threadId) = 0;

 protected:
  ~ClockHook() = default;
};

// Installs the hook (null: back to the system's clock). A hook once installed
// is never destroyed: a thread may still be inside its Wait.
void SetClockHook(ClockHook* hook);

namespace detail {
extern std::atomic<ClockHook*> g_clockHook;
}
// The installed hook, or null (always, outside the tests).
inline ClockHook* GetClockHook() { return detail::g_clockHook.load(std::memory_order_acquire); }

}  // namespace plat
