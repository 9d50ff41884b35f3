// The tests' manual clock, which enters the platform layer through the clock
// hook: every kind of timed wait runs on it, and leaves it for the system's
// clock when the test switches back.
#include "platform/testing/manual_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "platform/clock_hook.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace plat {
namespace {

class ManualClockTest : public ::testing::Test {
 protected:
  void SetUp() override { UseManualClock(1000); }
  void TearDown() override { UseRealClock(); }
};

void AwaitTimedWaiter() {
  while (TimedWaiterCount() == 0) std::this_thread::yield();
}

struct WaitCase {
  const char* name;
  std::function<uint32_t(Handle* events)> wait;  // a wait of 500 ms on two events
};

const std::vector<WaitCase>& WaitCases() {
  static const std::vector<WaitCase> cases = {
      {"one object", [](Handle* e) { return WaitForSingleObject(e[0], 500); }},
      {"wait-any", [](Handle* e) { return WaitForMultipleObjects(2, e, false, 500); }},
      {"wait-all", [](Handle* e) { return WaitForMultipleObjects(2, e, true, 500); }},
      {"message wait-any",
       [](Handle* e) { return MsgWaitForMultipleObjects(2, e, false, 500, QS_ALLINPUT); }},
      {"sleep",
       [](Handle*) {
         Sleep(500);
         return WAIT_TIMEOUT;
       }},
  };
  return cases;
}

TEST_F(ManualClockTest, EveryTimedWaitEndsWhenTheClockPassesItsTimeOut) {
  EXPECT_TRUE(IsManualClock());
  EXPECT_NE(GetClockHook(), nullptr);
  for (const WaitCase& c : WaitCases()) {
    Handle events[2] = {CreateEvent(true, false), CreateEvent(false, false)};
    std::atomic<uint32_t> result{0xDEAD};
    std::thread t([&] { result = c.wait(events); });
    AwaitTimedWaiter();
    AdvanceManualClock(499);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(result.load(), 0xDEADu) << c.name;  // real time passes, the clock does not
    AdvanceManualClock(1);
    t.join();
    EXPECT_EQ(result.load(), WAIT_TIMEOUT) << c.name;
    EXPECT_EQ(TimedWaiterCount(), 0) << c.name;
  }
}

TEST_F(ManualClockTest, SignalledObjectsEndAWaitWithoutTheClockMoving) {
  struct Case {
    bool waitAll;
    uint32_t expected;
  };
  for (const Case& c : {Case{false, WAIT_OBJECT_0 + 1}, Case{true, WAIT_OBJECT_0}}) {
    Handle events[2] = {CreateEvent(true, false), CreateEvent(false, false)};
    std::atomic<uint32_t> result{0xDEAD};
    std::thread t([&] { result = WaitForMultipleObjects(2, events, c.waitAll, 60000); });
    AwaitTimedWaiter();
    if (c.waitAll) SetEvent(events[0]);
    SetEvent(events[1]);
    t.join();
    EXPECT_EQ(result.load(), c.expected) << "wait-all " << c.waitAll;
    EXPECT_EQ(WaitForSingleObject(events[1], 0), WAIT_TIMEOUT);  // its signal was taken
  }
}

TEST_F(ManualClockTest, AWaitRunsTheRestOfItsTimeOutOnTheSystemClockAfterTheSwitchBack) {
  Handle ev = CreateEvent(false, false);
  std::atomic<uint32_t> result{0xDEAD};
  std::thread t([&] { result = WaitForSingleObject(ev, 50); });
  AwaitTimedWaiter();
  UseRealClock();
  EXPECT_FALSE(IsManualClock());
  EXPECT_EQ(GetClockHook(), nullptr);
  t.join();  // ends on the system's clock, though the manual clock stands still
  EXPECT_EQ(result.load(), WAIT_TIMEOUT);
}

uint32_t WaitLong(void* ev) { return WaitForSingleObject(*static_cast<Handle*>(ev), 600000); }

TEST_F(ManualClockTest, AThreadTerminatedInsideAWaitIsNoLongerCounted) {
  static Handle ev = CreateEvent(false, false);  // the thread may never leave its wait
  uint32_t id = 0;
  Handle thread = CreateThread(WaitLong, &ev, &id);
  ASSERT_TRUE(thread.IsValid());
  AwaitTimedWaiter();
  ASSERT_TRUE(TerminateThread(thread, 7));
  EXPECT_EQ(TimedWaiterCount(), 0);
  uint32_t code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 7u);
}

}  // namespace
}  // namespace plat
