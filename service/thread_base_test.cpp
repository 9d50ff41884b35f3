#include "service/thread_base.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/thread.h"
#include "service/service_test_support.h"

namespace {

using kivtest::ManualClock;
using kivtest::WaitFor;

// Ends when its event is signalled (or when asked to stop).
class EventThread : public CThreadBase {
 public:
  plat::Handle event = plat::CreateEvent(false, false);
  std::atomic<int> runs{0};

 protected:
  uint32_t ThreadWorkFunc() override {
    runs++;
    while (plat::WaitForSingleObject(event, 50) != plat::WAIT_OBJECT_0) {
      if (IsStopRequested()) break;
    }
    return 7;
  }
};

// Never looks at its event or its stop flag.
class DeafThread : public CThreadBase {
 public:
  plat::Handle never = plat::CreateEvent(true, false);

 protected:
  uint32_t ThreadWorkFunc() override {
    for (;;) plat::WaitForSingleObject(never, 1000);
  }
};

// Sleeps a fixed time, then ends.
class SleepThread : public CThreadBase {
 public:
  explicit SleepThread(uint32_t ms) : ms_(ms) {}

 protected:
  uint32_t ThreadWorkFunc() override {
    plat::Sleep(ms_);
    return 0;
  }

 private:
  uint32_t ms_;
};

TEST(ThreadBase, StartsOnceRunsTheBodyAndReportsTheEnd) {
  auto t = std::make_shared<EventThread>();
  EXPECT_FALSE(t->IsRunning());
  ASSERT_TRUE(t->StartThread("worker"));
  EXPECT_EQ(t->Name(), "worker");
  EXPECT_TRUE(t->IsRunning());
  EXPECT_FALSE(t->StartThread(nullptr));  // already running: no second thread
  EXPECT_EQ(t->Name(), "worker");
  plat::SetEvent(t->event);
  ASSERT_TRUE(WaitFor([&] { return !t->IsRunning(); }));
  EXPECT_TRUE(t->HasBegun());
  EXPECT_EQ(t->runs.load(), 1);
  // A finished thread can be started again.
  ASSERT_TRUE(t->StartThread(nullptr));
  EXPECT_TRUE(t->StopThread(&t->event, 2000));
  EXPECT_FALSE(t->IsRunning());
  EXPECT_EQ(t->runs.load(), 2);
}

TEST(ThreadBase, RefusesAnObjectNotOwnedThroughSharedPtr) {
  EventThread t;
  EXPECT_FALSE(t.StartThread("x"));
  EXPECT_FALSE(t.IsRunning());
}

TEST(ThreadBase, StopThreadReturnsTrueWhenTheEventEndsTheThread) {
  ManualClock clock;
  auto t = std::make_shared<EventThread>();
  ASSERT_TRUE(t->StartThread(nullptr));
  ASSERT_TRUE(WaitFor([&] { return t->HasBegun(); }));
  // Signalled at the first step, so no clock time needs to pass.
  EXPECT_TRUE(t->StopThread(&t->event, 2000));
  EXPECT_FALSE(t->IsRunning());
}

TEST(ThreadBase, StopThreadTerminatesADeafThreadAfterItsBudget) {
  ManualClock clock;
  auto t = std::make_shared<DeafThread>();
  ASSERT_TRUE(t->StartThread(nullptr));
  std::atomic<bool> done{false};
  bool result = true;
  std::thread stopper([&] {
    result = t->StopThread(nullptr, 2000);
    done = true;
  });
  const uint64_t start = clock.Now();
  // 20 waits of 100 ms: nothing before 2000 ms of clock time.
  EXPECT_TRUE(clock.AdvanceUntil([&] { return done.load(); }, 3000, 100));
  stopper.join();
  EXPECT_FALSE(result);
  EXPECT_GE(clock.Now() - start, 1900u);
  EXPECT_FALSE(t->IsRunning());
}

TEST(ThreadBase, StopThreadWithoutTimeOutWaitsForTheThread) {
  ManualClock clock;
  for (int timeout : {0, -1}) {
    auto t = std::make_shared<SleepThread>(5000);
    ASSERT_TRUE(t->StartThread(nullptr));
    std::atomic<bool> done{false};
    bool result = false;
    std::thread stopper([&] {
      result = t->StopThread(nullptr, timeout);
      done = true;
    });
    EXPECT_TRUE(clock.AdvanceUntil([&] { return done.load(); }, 8000, 100));
    stopper.join();
    EXPECT_TRUE(result) << timeout;  // ended by itself after 5 s, not terminated
  }
}

// Asks the host thread to run something and waits until it has.
class PostingThread : public CThreadBase {
 public:
  explicit PostingThread(uint32_t host) : host_(host) {}
  std::atomic<bool> ran{false};

 protected:
  uint32_t ThreadWorkFunc() override {
    plat::Handle done = plat::CreateEvent(true, false);
    plat::Message m;
    m.call = [this, done] {
      ran = true;
      plat::SetEvent(done);
    };
    if (!plat::PostThreadMessage(host_, m)) return 1;
    plat::WaitForSingleObject(done, plat::INFINITE);
    return 0;
  }

 private:
  uint32_t host_;
};

TEST(ThreadBase, WaitThreadDispatchesTheCallersMessagesUntilTheThreadEnds) {
  ManualClock clock;  // no clock time passes: only the message wakes the wait
  auto t = std::make_shared<PostingThread>(plat::GetCurrentThreadId());
  ASSERT_TRUE(t->StartThread(nullptr));
  t->WaitThread(nullptr);
  EXPECT_TRUE(t->ran.load());
  EXPECT_FALSE(t->IsRunning());
}

// Posts two messages for the host thread's own loop while the host waits for
// it, then has the host post itself the quit message, and ends.
class ThreadMessagePoster : public CThreadBase {
 public:
  explicit ThreadMessagePoster(uint32_t host) : host_(host) {}

 protected:
  uint32_t ThreadWorkFunc() override {
    for (uint32_t id : {0x8401u, 0x8402u}) {
      plat::Message m;
      m.id = id;
      if (!plat::PostThreadMessage(host_, m)) return 1;
    }
    plat::Handle done = plat::CreateEvent(true, false);
    plat::Message quit;
    quit.call = [done] {
      plat::PostQuitMessage(7);
      plat::SetEvent(done);
    };
    if (!plat::PostThreadMessage(host_, quit)) return 1;
    plat::WaitForSingleObject(done, plat::INFINITE);
    return 0;
  }

 private:
  uint32_t host_;
};

// Only window messages and calls are dispatched while waiting: messages for
// the thread itself (the quit message among them) are still there afterwards,
// in their order, for the caller's own loop.
TEST(ThreadBase, WaitThreadKeepsTheCallersThreadMessagesInOrder) {
  ManualClock clock;
  plat::Message early;
  early.id = 0x8400;
  ASSERT_TRUE(plat::PostThreadMessage(plat::GetCurrentThreadId(), early));
  auto t = std::make_shared<ThreadMessagePoster>(plat::GetCurrentThreadId());
  ASSERT_TRUE(t->StartThread(nullptr));
  t->WaitThread(nullptr);
  EXPECT_FALSE(t->IsRunning());
  std::vector<std::pair<uint32_t, uintptr_t>> left;
  for (plat::Message m; plat::PeekMessage(&m, true);) {
    if (m.forThread) left.emplace_back(m.id, m.id == plat::kQuitMessageId ? m.wParam : 0);
  }
  const std::vector<std::pair<uint32_t, uintptr_t>> expected = {
      {0x8400, 0}, {0x8401, 0}, {0x8402, 0}, {plat::kQuitMessageId, 7}};
  EXPECT_EQ(left, expected);
}

// Touches its own members after it has been terminated and its owner has let
// go of it, before it reaches its next platform call.
std::atomic<bool> g_go{false};
std::atomic<bool> g_touched{false};

class LateToucher : public CThreadBase {
 public:
  std::atomic<int> value{0};

 protected:
  uint32_t ThreadWorkFunc() override {
    while (!g_go.load()) std::this_thread::yield();  // no platform call here
    value.store(42);                                 // the object must still be alive
    g_touched = true;
    plat::Sleep(1);  // parked here for good
    return 0;
  }
};

TEST(ThreadBase, TerminatedThenReleasedThreadObjectStaysValidForItsThread) {
  auto t = std::make_shared<LateToucher>();
  std::weak_ptr<LateToucher> watch = t;
  ASSERT_TRUE(t->StartThread(nullptr));
  ASSERT_TRUE(WaitFor([&] { return t->HasBegun(); }));
  EXPECT_FALSE(t->StopThread(nullptr, 100));  // terminated after one step
  t.reset();                                  // the owner lets go
  EXPECT_FALSE(watch.expired());              // the thread still holds it
  g_go = true;
  ASSERT_TRUE(WaitFor([] { return g_touched.load(); }));
}

TEST(ThreadBase, StopRequestIsClearedByStopAndStart) {
  auto t = std::make_shared<EventThread>();
  t->RequestStop();
  EXPECT_TRUE(t->IsStopRequested());
  ASSERT_TRUE(t->StartThread(nullptr));
  EXPECT_FALSE(t->IsStopRequested());
  t->RequestStop();
  ASSERT_TRUE(WaitFor([&] { return !t->IsRunning(); }));  // the body saw it
  EXPECT_TRUE(t->StopThread(nullptr, 1000));
  EXPECT_FALSE(t->IsStopRequested());
}

}  // namespace
