#include "platform/testing/manual_clock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "platform/clock_hook.h"
#include "platform/immortal.h"
#include "platform/sync.h"
#include "platform/thread_annotations.h"

namespace plat {
namespace {

// A timed wait on this clock is a loop of system waits, woken also by every
// move of the clock, that ends when the objects are signalled or the clock
// has passed the wait's deadline.
class ManualClock final : public ClockHook {
 public:
  uint64_t NowMs() override { return now_.load(); }

  uint32_t Wait(const TimedWait& w) override {
    // The deadline is fixed before the wait is counted: a test that advances
    // the clock once it sees the waiter counted moves it past this start.
    const uint64_t deadline = now_.load() + w.timeoutMs;
    Counted counted(*this, w.threadId, deadline);
    for (;;) {
      const Handle moved = Moved();  // taken before the clock is looked at
      const uint32_t r = SystemWait(w, Handle(), 0);
      if (r != WAIT_TIMEOUT) return r;
      const uint64_t now = now_.load();
      if (now >= deadline) return WAIT_TIMEOUT;
      if (GetClockHook() != this) {
        // Back on the system's clock: the rest of the wait runs on it.
        return SystemWait(w, Handle(), static_cast<uint32_t>(deadline - now));
      }
      const uint32_t woken = SystemWait(w, moved, 50);
      if (woken != WAIT_WOKEN && woken != WAIT_TIMEOUT) return woken;
    }
  }

  void ThreadTerminated(uint32_t threadId) override { Leave(threadId); }

  void Start(uint64_t startMs) {
    now_.store(startMs);
    SetClockHook(this);
    HasMoved();
  }

  void Stop() {
    SetClockHook(nullptr);
    HasMoved();
  }

  void Advance(uint64_t ms) {
    const uint64_t now = now_.fetch_add(ms) + ms;
    HasMoved();
    // As with a condition variable, the waits the move ended have left by the
    // time the mover goes on (bounded: a thread may be slow to run).
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    std::lock_guard<Mutex> lk(mu_);
    // The condition variable is given the checked lock itself, which it lets go
    // and takes back around each wait, so the check sees mu_ held throughout.
    while (!AllLeft(now)) {
      if (left_.wait_until(mu_, giveUp) == std::cv_status::timeout) break;
    }
  }

  int WaiterCount() {
    std::lock_guard<Mutex> lk(mu_);
    return static_cast<int>(waiters_.size());
  }

 private:
  // True when no wait with a deadline at or before `now` is counted.
  bool AllLeft(uint64_t now) REQUIRES(mu_) {
    for (const auto& waiter : waiters_) {
      if (waiter.second <= now) return false;
    }
    return true;
  }

  // Counts a thread's wait (each thread is in at most one).
  class Counted {
   public:
    Counted(ManualClock& clock, uint32_t threadId, uint64_t deadline)
        : clock_(clock), threadId_(threadId) {
      std::lock_guard<Mutex> lk(clock_.mu_);
      clock_.waiters_[threadId_] = deadline;
    }
    ~Counted() { clock_.Leave(threadId_); }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;

   private:
    ManualClock& clock_;
    uint32_t threadId_;
  };

  void Leave(uint32_t threadId) {
    {
      std::lock_guard<Mutex> lk(mu_);
      waiters_.erase(threadId);
    }
    left_.notify_all();
  }

  // The "it moved" signal: a manual-reset event per clock position. A move
  // signals the current one and puts a fresh one in its place, so a waiter
  // that took the event before looking at the clock is woken by any later move.
  Handle Moved() {
    std::lock_guard<Mutex> lk(mu_);
    if (!moved_) moved_ = CreateEvent(true, false);
    return moved_;
  }
  void HasMoved() {
    Handle fresh = CreateEvent(true, false);
    Handle old;
    {
      std::lock_guard<Mutex> lk(mu_);
      old = std::move(moved_);
      moved_ = std::move(fresh);
    }
    if (old) SetEvent(old);
  }

  std::atomic<uint64_t> now_{0};
  Mutex mu_;
  std::condition_variable_any left_;  // waits with mu_ itself
  Handle moved_ GUARDED_BY(mu_);
  std::map<uint32_t, uint64_t> waiters_ GUARDED_BY(mu_);  // thread id -> deadline
};

ManualClock& TheClock() {
  static ManualClock* clock = Immortal(new ManualClock);  // never destroyed: waits may outlive it
  return *clock;
}

}  // namespace

void UseManualClock(uint64_t startMs) { TheClock().Start(startMs); }
void AdvanceManualClock(uint64_t ms) { TheClock().Advance(ms); }
void UseRealClock() { TheClock().Stop(); }
bool IsManualClock() { return GetClockHook() == &TheClock(); }
int TimedWaiterCount() { return TheClock().WaiterCount(); }

}  // namespace plat
