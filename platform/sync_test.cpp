#include "platform/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/testing/manual_clock.h"
#include "platform/thread.h"

namespace plat {
namespace {

TEST(Events, AutoResetReleasesOneWaitManualResetStaysSignalled) {
  Handle autoEv = CreateEvent(false, true);
  Handle manualEv = CreateEvent(true, true);
  EXPECT_EQ(WaitForSingleObject(autoEv, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(autoEv, 0), WAIT_TIMEOUT);  // consumed
  EXPECT_EQ(WaitForSingleObject(manualEv, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manualEv, 0), WAIT_OBJECT_0);  // still set
  ResetEvent(manualEv);
  EXPECT_EQ(WaitForSingleObject(manualEv, 0), WAIT_TIMEOUT);
}

TEST(Events, InvalidOrClosedHandleFailsAtOnce) {
  Handle none;
  // INFINITE makes the point: a wait that did not reject the handle at once would hang here.
  EXPECT_EQ(WaitForSingleObject(none, INFINITE), WAIT_FAILED);
  Handle ev = CreateEvent(false, false);
  Handle copy = ev;
  ev.Close();
  EXPECT_FALSE(ev.IsValid());
  EXPECT_EQ(WaitForSingleObject(ev, INFINITE), WAIT_FAILED);
  // Another copy of the same object keeps working.
  EXPECT_TRUE(SetEvent(copy));
  EXPECT_EQ(WaitForSingleObject(copy, 0), WAIT_OBJECT_0);
  // The outer two events are signalled, so only the empty handle in the middle can cause the
  // failure.
  Handle three[3] = {CreateEvent(false, true), Handle(), CreateEvent(false, true)};
  EXPECT_EQ(WaitForMultipleObjects(3, three, true, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(0, three, true, 0), WAIT_FAILED);
}

TEST(Waits, WaitAnyReportsFirstSignalledIndex) {
  // The first wait consumes the auto-reset event at index 1, which leaves the manual-reset event
  // at index 2 to answer the later ones.
  Handle hs[3] = {CreateEvent(false, false), CreateEvent(false, true), CreateEvent(true, true)};
  EXPECT_EQ(WaitForMultipleObjects(3, hs, false, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(3, hs, false, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(3, hs, false, 0), WAIT_OBJECT_0 + 2);  // manual stays
}

TEST(Waits, WaitAllNeedsEverySignalAndConsumesThemTogether) {
  Handle hs[3] = {CreateEvent(false, true), CreateEvent(false, false), CreateEvent(false, true)};
  EXPECT_EQ(WaitForMultipleObjects(3, hs, true, 0), WAIT_TIMEOUT);
  // The failed wait-all consumed nothing.
  SetEvent(hs[1]);
  EXPECT_EQ(WaitForMultipleObjects(3, hs, true, 0), WAIT_OBJECT_0);
  for (auto& h : hs) EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);
}

// Two threads wait-all on the same three auto-reset events; each round of
// signals must be obtained by exactly one of them, whole.
TEST(Waits, WaitAllIsAtomicBetweenRacingWaiters) {
  Handle hs[3] = {CreateEvent(false, false), CreateEvent(false, false), CreateEvent(false, false)};
  constexpr int kRounds = 300;
  std::atomic<int> obtained{0};
  std::atomic<bool> done{false};
  // The 5 ms timeout lets a waiter notice the done flag when no more signals come.
  auto waiter = [&]() {
    while (!done.load()) {
      if (WaitForMultipleObjects(3, hs, true, 5) == WAIT_OBJECT_0) obtained.fetch_add(1);
    }
  };
  std::thread a(waiter), b(waiter);
  for (int i = 0; i < kRounds; ++i) {
    // Each round ends before the next begins. Signals set while earlier ones were pending would
    // merge, because an event holds one signal and does not count them.
    int before = obtained.load();
    for (auto& h : hs) SetEvent(h);
    while (obtained.load() == before) std::this_thread::yield();
    // Nothing is left over for the second waiter.
    EXPECT_EQ(obtained.load(), before + 1);
  }
  done = true;
  a.join();
  b.join();
  EXPECT_EQ(obtained.load(), kRounds);
}

TEST(Waits, TimeoutRunsOnTheManualClock) {
  UseManualClock(1000);
  Handle ev = CreateEvent(false, false);
  // The starting value differs from every wait result, so it shows that the wait has not returned.
  std::atomic<uint32_t> result{0xDEAD};
  // The clock may be advanced only once the thread is counted as a timed waiter; otherwise its
  // 2000 ms could start from the later time.
  std::thread t([&]() { result = WaitForSingleObject(ev, 2000); });
  while (TimedWaiterCount() == 0) std::this_thread::yield();
  AdvanceManualClock(1999);
  // Gives a wait that ended too early real time to store its result before the check.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(result.load(), 0xDEADu);  // not yet
  AdvanceManualClock(1);
  t.join();
  EXPECT_EQ(result.load(), WAIT_TIMEOUT);
  UseRealClock();
}

TEST(Waits, RealTimeoutElapses) {
  Handle ev = CreateEvent(false, false);
  uint32_t start = GetTickCount();
  EXPECT_EQ(WaitForSingleObject(ev, 30), WAIT_TIMEOUT);
  EXPECT_GE(GetTickCount() - start, 30u);
}

TEST(Clock, ManualTickWrapsAt32Bits) {
  // 0xFFFFFF00 + 0x200 is 0x100000100, whose low 32 bits are 0x100. Subtracting 0xFFFFFF00 from
  // that modulo 2^32 gives 0x200 again.
  UseManualClock(0xFFFFFF00ull);
  uint32_t before = GetTickCount();
  AdvanceManualClock(0x200);
  uint32_t after = GetTickCount();
  EXPECT_LT(after, before);           // wrapped
  EXPECT_EQ(after - before, 0x200u);  // unsigned elapsed stays right
  EXPECT_EQ(GetTickCount64(), 0x100000100ull);
  UseRealClock();
}

// Entering twice is what the compiler's lock check cannot follow (it knows
// no recursive locks): these helpers are left out of it.
bool EnterTwice(CriticalSection& cs) NO_THREAD_SAFETY_ANALYSIS {
  cs.Enter();
  const bool again = cs.TryEnter();
  if (again) cs.Leave();
  cs.Leave();
  return again;
}
bool EnterOnce(CriticalSection& cs) NO_THREAD_SAFETY_ANALYSIS {
  if (!cs.TryEnter()) return false;
  cs.Leave();
  return true;
}

TEST(CriticalSection, IsRecursive) {
  CriticalSection cs;
  EXPECT_TRUE(EnterTwice(cs));
  std::thread t([&]() { EXPECT_TRUE(EnterOnce(cs)); });
  t.join();
}

}  // namespace
}  // namespace plat
