/*
 * Runs the monitor's thread on a manual clock, with the tasks' flags and counters set by hand
 * instead of by fetches. Tasks are watched before Start, because a first look that finds none ends
 * the thread. The tests then check whether the thread has ended and how many OnFail events the
 * host counted.
 */
#include "service/download_monitor.h"

#include <gtest/gtest.h>

#include <cstring>

#include "service/fixed_list_task.h"
#include "service/service_test_support.h"

namespace {

using kivtest::FakeHost;
using kivtest::ManualClock;
using kivtest::WaitFor;

class Task : public CFixedListTask {
 public:
  using CFixedListTask::CFixedListTask;
  bool Parse(const char*, size_t) override { return true; }
};

class DownloadMonitorTest : public ::testing::Test {
 protected:
  // Starts the monitor and waits until it sits in its first 2 s wait.
  void Start() {
    ASSERT_TRUE(monitor->StartThread("m"));
    // Time advanced before the thread waits would not count towards its 2 s.
    ASSERT_TRUE(WaitFor([] { return plat::TimedWaiterCount() >= 1; }));
  }
  std::shared_ptr<Task> MakeTask() {
    return std::make_shared<Task>("f.gz", nullptr, &store, &host);
  }

  ManualClock clock;
  FakeHost host;
  CChannelStore store;
  // Declared last so that this reference goes before the host, whose events it does not own.
  std::shared_ptr<CDownloadMonitor> monitor =
      std::make_shared<CDownloadMonitor>(kivtest::Unowned(&host.events));
};

TEST_F(DownloadMonitorTest, AnEmptyWatchListEndsAfterTheFirstLook) {
  Start();
  clock.Advance(1900, 100);
  EXPECT_TRUE(monitor->IsRunning());
  clock.Advance(100, 100);
  ASSERT_TRUE(WaitFor([&] { return !monitor->IsRunning(); }));
  EXPECT_EQ(host.events.fails.load(), 0);
}

TEST_F(DownloadMonitorTest, EndsSilentlyOnceEveryTaskHasSucceeded) {
  auto a = MakeTask(), b = MakeTask();
  monitor->Watch(a);
  monitor->Watch(b);
  a->everSucceeded = true;
  b->downloadStart = plat::GetTickCount();
  Start();
  // 4 s is below the 40 s limit and b has no failures, so 1 success of 2 keeps the thread running.
  clock.Advance(4000, 100);
  EXPECT_TRUE(monitor->IsRunning());  // b has neither succeeded nor is overdue
  b->everSucceeded = true;
  clock.Advance(2000, 100);
  ASSERT_TRUE(WaitFor([&] { return !monitor->IsRunning(); }));
  EXPECT_EQ(host.events.fails.load(), 0);
}

TEST_F(DownloadMonitorTest, RaisesOnFailOnceForTheFirstOverdueTaskAndEnds) {
  auto a = MakeTask(), b = MakeTask();
  monitor->Watch(a);
  monitor->Watch(b);
  a->downloadStart = plat::GetTickCount();
  b->downloadStart = plat::GetTickCount();
  // 4 exceeds the 3 failures allowed; a, with none, is passed over first.
  b->failCount = 4;  // overdue at the first look
  Start();
  clock.Advance(2000, 100);
  ASSERT_TRUE(WaitFor([&] { return !monitor->IsRunning(); }));
  EXPECT_EQ(host.events.fails.load(), 1);
  EXPECT_TRUE(b->overdueNotified.load());
  EXPECT_FALSE(a->overdueNotified.load());  // left to its item
  EXPECT_TRUE(a->IsOverdue() == false);
}

TEST_F(DownloadMonitorTest, StopWhileWaitingEndsWithinOneWait) {
  // The temporary task dies with this statement, and a look would then end the thread by itself,
  // so the clock must stand still here.
  monitor->Watch(MakeTask());
  Start();
  ASSERT_TRUE(WaitFor([&] { return monitor->HasBegun(); }));
  EXPECT_TRUE(monitor->StopThread(&monitor->StopEvent(), 2000));  // no clock time passes
  EXPECT_FALSE(monitor->IsRunning());
}

TEST_F(DownloadMonitorTest, WatchingNullEmptiesTheListAndDestroyedTasksAreSkipped) {
  auto a = MakeTask();
  monitor->Watch(a);
  monitor->Watch(MakeTask());
  // Expired entries still count: the second task is already destroyed.
  EXPECT_EQ(monitor->WatchCount(), 2u);
  monitor->Watch(nullptr);
  EXPECT_EQ(monitor->WatchCount(), 0u);

  // A destroyed task is not looked at: the monitor sees only live tasks.
  auto gone = MakeTask();
  // Would be overdue if looked at, so zero fails proves the skip.
  gone->failCount = 9;
  gone->downloadStart = plat::GetTickCount();
  monitor->Watch(gone);
  gone.reset();
  Start();
  clock.Advance(2000, 100);
  ASSERT_TRUE(WaitFor([&] { return !monitor->IsRunning(); }));
  EXPECT_EQ(host.events.fails.load(), 0);
}

}  // namespace
