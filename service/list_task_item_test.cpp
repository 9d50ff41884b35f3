#include "service/list_task_item.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

#include "service/download_monitor.h"
#include "service/fixed_list_task.h"
#include "service/frequent_vary_list_task.h"
#include "service/service_test_support.h"
#include "service/service_texts.h"

namespace {

using kivtest::FakeFetcher;
using kivtest::FakeHost;
using kivtest::LogCapture;
using kivtest::ManualClock;
using kivtest::WaitFor;

// The real task with a parser that accepts any text but "bad...", noting the
// tick of every run.
template <class Base>
class Scripted : public Base {
 public:
  using Base::Base;
  bool Parse(const char* text, size_t /*length*/) override {
    return std::strncmp(text, "bad", 3) != 0;
  }
  bool Run() override {
    {
      std::lock_guard<std::mutex> g(mu);
      runTicks.push_back(plat::GetTickCount64());
    }
    return Base::Run();
  }
  std::vector<uint64_t> RunTicks() {
    std::lock_guard<std::mutex> g(mu);
    return runTicks;
  }
  std::mutex mu;
  std::vector<uint64_t> runTicks;
};
using Fixed = Scripted<CFixedListTask>;
using Frequent = Scripted<CFrequentVaryListTask>;

// Clock time a loaded sanitizer run may let pass before a thread reacts.
uint64_t Slack() { return kivtest::Sanitized() ? 500 : 0; }

class ListTaskItemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    queue.SetWorkerCount(3);
    host.queue = &queue;
  }
  void TearDown() override {
    store.Shutdown();
    fetcher.Release();
    queue.RequestStopAll();
    queue.JoinWorkers(true);
  }
  // Executes one item on its own thread while the clock moves (its ready wait
  // lasts 100 ms of clock time).
  void ExecuteOnce(CListTask* task) {
    std::atomic<bool> done{false};
    std::thread t([&] {
      CListTaskItem(task, 0).Execute();
      done = true;
    });
    EXPECT_TRUE(clock.AdvanceUntil([&] { return done.load(); }, 1000, 50));
    t.join();
  }
  // Tasks live in the fixture, so that they outlive the workers that run them.
  template <class T>
  T& Make(const char* name) {
    auto t = std::make_shared<T>(name, &fetcher, &store, &host);
    tasks.push_back(t);
    return *t;
  }
  void Queue(CListTask* task) { queue.AddTask(std::make_unique<CListTaskItem>(task, 0)); }

  kivtest::TempPrefix prefix;
  ManualClock clock;
  FakeHost host;
  CChannelStore store;
  FakeFetcher fetcher;
  std::vector<std::shared_ptr<CListTask>> tasks;
  CTaskQueue queue;
};

TEST_F(ListTaskItemTest, TheFrequentItemComesBackEvery2000Ms) {
  Frequent& f = Make<Frequent>("q.gz");
  fetcher.SetDefault(FakeFetcher::Text("ok"));
  Queue(&f);
  clock.Advance(10'500, 10);  // fine steps: the ready wait is made of 10 ms slices
  std::vector<uint64_t> ticks = f.RunTicks();
  ASSERT_GE(ticks.size(), 5u);
  for (size_t i = 1; i < ticks.size(); ++i) {
    // 2000 ms after the previous run's item ended: its 100 ms ready wait and
    // the worker's 50 ms look lie in between.
    EXPECT_GE(ticks[i] - ticks[i - 1], 2000u);
    EXPECT_LE(ticks[i] - ticks[i - 1], 2200u + Slack());
  }
}

TEST_F(ListTaskItemTest, ComposesOnceAllThreeListsAreReadyAndClearsTheFrequentSet) {
  Frequent& f = Make<Frequent>("q.gz");
  fetcher.SetDefault(FakeFetcher::Text("ok"));
  store.Ready().SignalFixed();  // only two of three: no composition
  store.Ready().SignalFrequent();
  host.queue = nullptr;  // one execution, no successor
  ExecuteOnce(&f);
  EXPECT_EQ(host.composes.load(), 0);

  Fixed& fixed = Make<Fixed>("f.gz");
  store.NoteFrequentChannel(7);
  ExecuteOnce(&fixed);  // signals the fixed event; time-varying is missing
  EXPECT_EQ(host.composes.load(), 0);
  store.Ready().SignalTimeVary();
  ExecuteOnce(&fixed);  // guard drops the run; the three events are set now
  EXPECT_EQ(host.composes.load(), 1);
  EXPECT_EQ(store.FrequentChannelCount(), 0u);
  EXPECT_EQ(host.events.Lists().size(), 1u);
  ExecuteOnce(&fixed);  // the signals were consumed
  EXPECT_EQ(host.composes.load(), 1);
}

TEST_F(ListTaskItemTest, TwoItemsWaitingTogetherComposeOnceForOneSetOfSignals) {
  Fixed& a = Make<Fixed>("a.gz");
  Fixed& b = Make<Fixed>("b.gz");
  host.queue = nullptr;
  std::thread t1([&] { CListTaskItem(&a, 0).Execute(); });
  std::thread t2([&] { CListTaskItem(&b, 0).Execute(); });
  // Both runs fail quickly; the three events are signalled while both items
  // may be waiting for them.
  store.Ready().SignalFixed();
  store.Ready().SignalTimeVary();
  store.Ready().SignalFrequent();
  {
    kivtest::Ticker ticker;
    t1.join();
    t2.join();
  }
  EXPECT_EQ(host.composes.load(), 1);
}

TEST_F(ListTaskItemTest, GivesUpAfterMoreThanTenFailuresWithOneLogLine) {
  LogCapture log(prefix);
  Frequent& f = Make<Frequent>("channels_frequentvary.xml.gz");
  Queue(&f);
  // Retry cycles 0, 0, 5, ..., 45 s: the eleventh failure comes within 5 min.
  ASSERT_TRUE(clock.AdvanceUntil([&] { return f.failCount.load() >= 11; }, 400'000, 500));
  clock.Advance(60'000, 500);
  EXPECT_EQ(f.failCount.load(), 11);  // the heartbeat has stopped
  const std::string giveUp = std::string("channels_frequentvary.xml.gz") +
                             "\xcf\xc2\xd4\xd8\xca\xa7\xb0\xdc\xa3\xac\xbd\xe1\xca\xf8\xc8\xce"
                             "\xce\xf1";
  EXPECT_EQ(log.Count("channellist_dn", giveUp), 1);
  EXPECT_EQ(queue.TaskCount(), 0u);
}

TEST_F(ListTaskItemTest, TheItemReportsATaskWhoseFourthAttemptFailedWithALogLine) {
  LogCapture log(prefix);
  Frequent& f = Make<Frequent>("channels_frequentvary.xml.gz");
  Queue(&f);
  ASSERT_TRUE(clock.AdvanceUntil([&] { return host.events.fails.load() > 0; }, 60'000, 500));
  EXPECT_EQ(f.failCount.load(), 4);
  clock.Advance(30'000, 500);
  EXPECT_EQ(host.events.fails.load(), 1);  // once
  const std::string overdue = std::string("channels_frequentvary.xml.gz") +
                              "\xcf\xc2\xd4\xd8\xb3\xac\xca\xb1" + "," + "\xcd\xa8\xd6\xaa" +
                              "tesmoralist...";
  EXPECT_EQ(log.Count("channellist_dn", overdue), 1);
}

TEST_F(ListTaskItemTest, AHangingDownloadIsReportedOnceAbout40SecondsAfterItBegan) {
  LogCapture log(prefix);
  Make<Fixed>("channels_fixed.xml.gz");
  std::shared_ptr<CListTask> fixed = tasks.back();
  auto monitor = std::make_shared<CDownloadMonitor>(kivtest::Unowned(&host.events));
  monitor->Watch(fixed);
  fetcher.SetDefaultFor("channels_fixed.xml.gz", FakeFetcher::Block());
  ASSERT_TRUE(monitor->StartThread(svc_text::kMonitorThreadName));
  Queue(fixed.get());
  ASSERT_TRUE(WaitFor([&] { return fetcher.Blocked() == 1; }));
  const uint64_t began = clock.Now();
  ASSERT_TRUE(clock.AdvanceUntil([&] { return host.events.fails.load() > 0; }, 45'000, 100));
  const uint64_t at = host.events.FailTicks().at(0);
  EXPECT_GE(at - began, 40'000u);
  EXPECT_LE(at - began, 42'100u + Slack());
  clock.Advance(5'000, 100);  // the download hangs on to 45 s
  fetcher.Release();
  clock.Advance(5'000, 100);
  EXPECT_EQ(host.events.fails.load(), 1);
  // The monitor reported it: the item, which was blocked, logs nothing.
  const std::string overdue = std::string("channels_fixed.xml.gz") +
                              "\xcf\xc2\xd4\xd8\xb3\xac\xca\xb1" + "," + "\xcd\xa8\xd6\xaa" +
                              "tesmoralist...";
  EXPECT_EQ(log.Count("channellist_dn", overdue), 0);
  EXPECT_FALSE(monitor->IsRunning());  // ended after its one OnFail
  monitor->StopThread(&monitor->StopEvent(), 2000);
}

TEST_F(ListTaskItemTest, AnItemWithoutATaskDoesNothing) {
  CListTaskItem item(nullptr, 0);
  item.Execute();
  EXPECT_EQ(host.added.load(), 0);
  EXPECT_EQ(host.composes.load(), 0);
  EXPECT_EQ(std::string(item.Name()), svc_text::kListItemName);
}

TEST_F(ListTaskItemTest, AStoppingRunEndsTheChain) {
  Frequent& f = Make<Frequent>("q.gz");
  store.Shutdown();
  CListTaskItem(&f, 0).Execute();
  EXPECT_EQ(fetcher.TotalCalls(), 0);
  EXPECT_EQ(host.added.load(), 0);
}

}  // namespace
