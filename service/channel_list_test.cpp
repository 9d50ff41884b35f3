#include "service/channel_list.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

#include "platform/paths.h"
#include "platform/thread.h"
#include "service/service_test_support.h"
#include "service/service_texts.h"

namespace {

using kivtest::FakeFetcher;
using kivtest::ManualClock;
using kivtest::RecordingEvents;
using kivtest::WaitFor;

// A small but complete set of lists: one channel, current and visible.
const char kFixed[] =
    "<Channels expCyc=\"86400\" minCyc=\"3600\"><Channel><ID ID=\"1001\" DBID=\"7\" BKID=\"0\"/>"
    "<Name>News</Name></Channel></Channels>";
// The ID 1001 ties the three texts together, and the composition test searches the published list
// for it, so it has to change in all three at once.
const char kTimeVary[] =
    "<Channels expCyc=\"1800\" minCyc=\"600\"><Channel ID=\"1001\"/></Channels>";
// The expCyc of 60 is the 60-second distance to the next frequent run that the composition test
// counts on when it picks its time limit.
const char kFrequent[] =
    "<Channels expCyc=\"60\" minCyc=\"30\" idleCyc=\"900\" fixedTimeStamp=\"0\" "
    "varyTimeStamp=\"0\" ON=\"5\" CN=\"1\"><Channel ID=\"1001\" SQ=\"80\" NQ=\"49\" ON=\"0.5\"/>"
    "</Channels>";

struct PathLog {
  std::atomic<int> p2pLoads{0}, p2pUnloads{0}, progressClears{0};
  std::atomic<bool> stopFlag{false};
  std::atomic<int> moduleLoads{0}, moduleUnloads{0};
  std::atomic<bool> moduleOk{true};
  std::atomic<bool> moduleLoaded{false};
  std::atomic<bool> moduleStopFlag{false};
  std::function<void(bool)> onModuleStop;  // called with each SetStopFlag
  std::function<void()> onP2PLoad;         // called inside each LoadFileService
  std::atomic<bool> loading{false};        // inside LoadFileService
  std::atomic<int> clearsWhileLoading{0};  // ClearProgress (Stop) during a load (Start)
  std::atomic<plat::HMODULE> hint{nullptr};
};

class FakeP2PPath : public IP2PFetchPath {
 public:
  FakeP2PPath(IListFetcher* f, PathLog* log) : f_(f), log_(log) {}
  IListFetcher& Fetcher() override { return *f_; }
  void LoadFileService() override {
    log_->loading = true;
    log_->p2pLoads++;
    if (log_->onP2PLoad) log_->onP2PLoad();
    log_->loading = false;
  }
  void UnloadFileService() override { log_->p2pUnloads++; }
  void ClearProgress() override {
    if (log_->loading) log_->clearsWhileLoading++;
    log_->progressClears++;
  }
  void SetStopFlag(bool stop) override { log_->stopFlag = stop; }

 private:
  IListFetcher* f_;
  PathLog* log_;
};

class FakeModulePath : public IModuleFetchPath {
 public:
  FakeModulePath(IListFetcher* f, PathLog* log) : f_(f), log_(log) {}
  IListFetcher& Fetcher() override { return *f_; }
  // The loaded state follows moduleOk, so after a failed load IsLoaded answers false and the
  // service's Stop skips Unload. The fetcher stays usable either way, as Start builds its tasks
  // even when the load fails.
  bool LoadModule(plat::HMODULE hint) override {
    log_->moduleLoads++;
    log_->hint = hint;
    log_->moduleLoaded = log_->moduleOk.load();
    return log_->moduleOk;
  }
  bool IsLoaded() override { return log_->moduleLoaded; }
  void Unload() override {
    log_->moduleUnloads++;
    log_->moduleLoaded = false;
  }
  void SetStopFlag(bool stop) override {
    log_->moduleStopFlag = stop;
    if (log_->onModuleStop) log_->onModuleStop(stop);
  }

 private:
  IListFetcher* f_;
  PathLog* log_;
};

FetchPathFactory Paths(IListFetcher* p2p, IListFetcher* module, PathLog* log) {
  return [=](IHostEvents*) {
    FetchPaths paths;
    paths.module = std::make_unique<FakeModulePath>(module, log);
    paths.p2p = std::make_unique<FakeP2PPath>(p2p, log);
    return paths;
  };
}

// Lists the tasks in the order frequent, time-vary, fixed and skips null ones. A start without a
// fetch bit thus gives an empty vector, while a start with a fetch bit but no list family gives
// three empty strings.
std::vector<std::string> TaskNames(CChannelList& s) {
  std::vector<std::string> out;
  for (CListTask* t : {s.FrequentTask(), s.TimeVaryTask(), s.FixedTask()}) {
    if (t) out.push_back(t->FileName());
  }
  return out;
}

// Each test gets its own clock, sink, fetchers and log. A service from Make is a local of the test
// body, so it is destroyed, and thereby stopped, before the fixture members it points to.
class ChannelListTest : public ::testing::Test {
 protected:
  // The parameter hides the member of the same name, hence this->events for the default sink. A
  // sink passed in must outlive the returned service.
  std::unique_ptr<CChannelList> Make(IHostEvents* events = nullptr) {
    auto s = std::make_unique<CChannelList>(kivtest::Unowned(events ? events : &this->events),
                                            Paths(&p2p, &module, &log));
    s->FinalConstruct();
    return s;
  }
  // Registers the names without "_en", which Start asks for under a Chinese code page. With the
  // default prefix these are the live lists, so a test needs the flag 4 to have them served.
  void ServeLists(FakeFetcher& f, const std::string& prefix = "channels_") {
    f.SetDefaultFor(prefix + "fixed.xml.gz", FakeFetcher::Text(kFixed));
    f.SetDefaultFor(prefix + "timevary.xml.gz", FakeFetcher::Text(kTimeVary));
    f.SetDefaultFor(prefix + "frequentvary.xml.gz", FakeFetcher::Text(kFrequent));
  }

  // Stop on the host thread while the clock moves: an item may sit in its
  // 100 ms wait for the list-ready events.
  static HRESULT StopNow(CChannelList& s) {
    kivtest::Ticker ticker;
    return s.Stop();
  }

  ManualClock clock;
  RecordingEvents events;
  FakeFetcher p2p, module;
  PathLog log;
};

// Each row builds a new service, since the code page override is read in the constructor and a
// second Start on a running service returns early. The log and the sink are shared by all rows.
TEST_F(ChannelListTest, StartPicksFetcherFamilyAndLanguageFromItsFlags) {
  const std::vector<std::string> liveZh = {"channels_frequentvary.xml.gz",
                                           "channels_timevary.xml.gz", "channels_fixed.xml.gz"};
  const std::vector<std::string> liveEn = {
      "channels_frequentvary_en.xml.gz", "channels_timevary_en.xml.gz", "channels_fixed_en.xml.gz"};
  const std::vector<std::string> vodZh = {
      "vodchannels_frequentvary.xml.gz", "vodchannels_timevary.xml.gz", "vodchannels_fixed.xml.gz"};
  const std::vector<std::string> vodEn = {"vodchannels_frequentvary_en.xml.gz",
                                          "vodchannels_timevary_en.xml.gz",
                                          "vodchannels_fixed_en.xml.gz"};
  const std::vector<std::string> empty = {"", "", ""};
  struct Case {
    // Bits 1 and 2 choose the P2P or the module path, bits 4 and 8 the live or the VOD names. For
    // example 1 | 12 is 13: bit 4 is tested before bit 8, so the live names are taken.
    BOOL flags;
    uint32_t systemCp;
    int acp;  // [lang] ACP of Tesmora.ini, 0 = none
    bool moduleOk;
    HRESULT hr;
    bool p2pMode;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {1 | 4, 936, 0, true, S_OK, true, liveZh},
      {2 | 8, 1252, 0, true, S_OK, false, vodEn},
      {2 | 8, 1252, 0, false, E_FAIL, false, vodEn},  // built all the same
      {1 | 4, 1252, 950, true, S_OK, true, liveZh},   // the override wins
      {1 | 8, 950, 0, true, S_OK, true, vodZh},
      {1 | 4, 936, 1252, true, S_OK, true, liveEn},
      {3 | 4, 936, 0, true, S_OK, true, liveZh},                 // bit 0 wins over bit 1
      {1 | 12, 936, 0, true, S_OK, true, liveZh},                // bit 2 wins over bit 3
      {1, 936, 0, true, S_OK, true, empty},                      // no family: empty names
      {4, 936, 0, true, S_OK, true, {}},                         // no fetch bit: no tasks
      {0x7FFF0000 | 2 | 4, 1252, 0, true, S_OK, false, liveEn},  // other bits: no effect
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags << " cp " << c.systemCp);
    kivtest::TempPrefix prefix(c.systemCp);
    if (!prefix.CodePageApplies()) continue;  // another code page's pass has it
    // The file has to exist before the service is constructed, because the override is read there
    // and kept for the object's life. With acp 0 nothing is written and the system code page
    // decides.
    if (c.acp)
      prefix.WriteWindowsFile("Tesmora.ini", "[lang]\r\nACP=" + std::to_string(c.acp) + "\r\n");
    log.moduleOk = c.moduleOk;
    FakeFetcher p2pF, moduleF;
    CChannelList s(kivtest::Unowned(&events), Paths(&p2pF, &moduleF, &log));
    s.FinalConstruct();
    EXPECT_EQ(s.Start(c.flags), c.hr);
    EXPECT_TRUE(s.IsStarted());
    EXPECT_EQ(s.StartFlags(), static_cast<uint16_t>(c.flags & 0xFFFF));
    EXPECT_EQ(s.IsP2PMode(), c.p2pMode);
    EXPECT_EQ(TaskNames(s), c.names);
    // Also covers the row without tasks: Start passes three null tasks to Watch there, and the
    // count must stay 0.
    EXPECT_EQ(s.Monitor().WatchCount(), c.names.size());
    if (!c.names.empty()) {
      FakeFetcher& used = c.p2pMode ? p2pF : moduleF;
      FakeFetcher& unused = c.p2pMode ? moduleF : p2pF;
      for (const auto& n : c.names) {
        // The workers fetch on their own threads, so the calls have to be waited for. In the row
        // with empty names the three tasks share one name, and a single call satisfies all three
        // passes of this loop.
        EXPECT_TRUE(WaitFor([&] { return used.CallCount(n) >= 1; }))
            << n << " tasks " << s.TaskQueue().TaskCount() << " running "
            << s.TaskQueue().RunningWorkerCount() << " idle " << s.TaskQueue().IdleWorkerCount()
            << " calls " << used.TotalCalls();
      }
      EXPECT_EQ(unused.TotalCalls(), 0);
    }
    // P2P rows never call LoadModule, so the hint would still be the one from an earlier row.
    if (!c.p2pMode) {
      EXPECT_EQ(log.hint.load(), plat::GetOwnModuleHandle());  // this library's own handle
    }
    EXPECT_EQ(StopNow(s), S_OK);
    EXPECT_FALSE(s.IsStarted());
    EXPECT_EQ(TaskNames(s).size(), 0u);
    EXPECT_EQ(s.Monitor().WatchCount(), 0u);
  }
}

// Flag 4 alone chooses names but no fetch path. Start then builds no tasks and still queues three
// items with a null task, which must run through without a fetch, a failure event or a follow-up
// item.
TEST_F(ChannelListTest, StartWithoutAFetchBitQueuesIdleItemsAndTheMonitorEndsAfterOneWait) {
  kivtest::TempPrefix prefix;
  auto s = Make();
  EXPECT_EQ(s->Start(4), S_OK);
  ASSERT_TRUE(WaitFor([&] { return s->TaskQueue().TaskCount() == 0; }));  // executed, no successor
  EXPECT_TRUE(s->Monitor().IsRunning());
  // The monitor's first 2-second wait starts when its thread first runs: the
  // clock moves only once it has begun (and has had a moment to reach the wait).
  ASSERT_TRUE(WaitFor([&] { return s->Monitor().HasBegun(); }));
  kivtest::Settle();
  // The limit of 2500 ms leaves half a second beyond the monitor's 2-second wait, in steps of 100
  // ms.
  ASSERT_TRUE(clock.AdvanceUntil([&] { return !s->Monitor().IsRunning(); }, 2500, 100));
  EXPECT_EQ(events.fails.load(), 0);
  EXPECT_EQ(p2p.TotalCalls() + module.TotalCalls(), 0);
  EXPECT_EQ(StopNow(*s), S_OK);
}

TEST_F(ChannelListTest, ASecondStartWhileStartedChangesNothing) {
  kivtest::TempPrefix prefix;
  auto s = Make();
  ASSERT_EQ(s->Start(1 | 4), S_OK);
  CListTask* fixed = s->FixedTask();
  EXPECT_EQ(s->Start(2 | 8), S_OK);
  // Still 1 | 4 from the first call: Start returns before it stores the new flags 2 | 8, loads a
  // module or replaces a task.
  EXPECT_EQ(s->StartFlags(), 5);
  EXPECT_EQ(s->FixedTask(), fixed);
  EXPECT_TRUE(s->IsP2PMode());
  EXPECT_EQ(log.p2pLoads.load(), 1);
  EXPECT_EQ(log.moduleLoads.load(), 0);
  StopNow(*s);
}

// Stop returns at once unless the service is started. The first call must leave the counts at 0,
// and the two calls after Start must together unload and clear progress exactly once.
TEST_F(ChannelListTest, StopBeforeStartAndASecondStopDoNothing) {
  kivtest::TempPrefix prefix;
  auto s = Make();
  EXPECT_EQ(StopNow(*s), S_OK);
  EXPECT_EQ(log.p2pUnloads.load() + log.progressClears.load(), 0);
  ASSERT_EQ(s->Start(1 | 4), S_OK);
  EXPECT_EQ(StopNow(*s), S_OK);
  EXPECT_EQ(StopNow(*s), S_OK);
  EXPECT_EQ(log.p2pUnloads.load(), 1);
  EXPECT_EQ(log.progressClears.load(), 1);
}

TEST_F(ChannelListTest, StopTellsTheP2PPathToEndAndUnloadsTheModuleOnlyWhenLoaded) {
  kivtest::TempPrefix prefix;
  auto s = Make();
  ASSERT_EQ(s->Start(1 | 4), S_OK);
  EXPECT_EQ(log.p2pLoads.load(), 1);
  EXPECT_FALSE(log.stopFlag.load());
  StopNow(*s);
  EXPECT_TRUE(log.stopFlag.load());
  EXPECT_EQ(log.progressClears.load(), 1);
  EXPECT_EQ(log.p2pUnloads.load(), 1);

  // The same object changes from P2P to module mode here. Stop goes by the mode of the latest
  // Start, so the P2P unload count stays at the 1 of the first run.
  ASSERT_EQ(s->Start(2 | 4), S_OK);
  StopNow(*s);
  EXPECT_EQ(log.moduleUnloads.load(), 1);
  EXPECT_EQ(log.p2pUnloads.load(), 1);  // module mode leaves the P2P path alone
  log.moduleOk = false;
  EXPECT_EQ(s->Start(2 | 4), E_FAIL);
  StopNow(*s);
  EXPECT_EQ(log.moduleUnloads.load(), 1);  // nothing loaded, nothing freed
}

TEST_F(ChannelListTest, FreshStoresItsFlagAndForcesTheFrequentTask) {
  kivtest::TempPrefix prefix;
  auto s = Make();
  LONG r = 0;
  EXPECT_EQ(s->Fresh(1, &r), S_OK);
  EXPECT_EQ(r, 1);
  // The tasks' first fetches are held until the checks are done: a failed
  // fetch applies the retry rule, which would set the cycles the test looks at
  // from the worker at any moment (under a slow sanitizer run, after Force).
  p2p.SetDefault(FakeFetcher::Block());
  ASSERT_EQ(s->Start(1 | 4), S_OK);
  ASSERT_TRUE(WaitFor([&] { return p2p.Blocked() == 3; }));
  CListTask* f = s->FrequentTask();
  f->minCycle = 42;
  EXPECT_EQ(s->Fresh(2, nullptr), S_OK);  // bit 0 clear: no force
  EXPECT_FALSE(f->forceNext.load());
  EXPECT_EQ(s->Fresh(3, nullptr), S_OK);
  EXPECT_EQ(s->FreshFlag(), 3u);
  EXPECT_TRUE(f->forceNext.load());
  EXPECT_EQ(f->cycle.load(), 42u);
  EXPECT_EQ(s->Fresh(0xFFFFFFFEu, &r), S_OK);
  EXPECT_EQ(r, -2);
  p2p.Release();
  StopNow(*s);
}

TEST_F(ChannelListTest, SetCurLabelLooksAtTheLow16Bits) {
  kivtest::TempPrefix prefix;
  auto s = Make();
  // 0x10000 has its low 16 bits clear and counts as false although the BOOL is nonzero; 0x18000
  // leaves 0x8000 and counts as true. The label starts out true, so the first case also shows a
  // real change.
  const std::pair<BOOL, bool> cases[] = {{0x10000, false}, {1, true}, {0, false}, {0x18000, true}};
  for (auto [arg, expected] : cases) {
    EXPECT_EQ(s->SetCurLabel(arg), S_OK);
    EXPECT_EQ(s->IsCurLabel(), expected) << arg;
  }
}

TEST_F(ChannelListTest, ComposesTheListAndASecondStartAfterStopComposesAgain) {
  kivtest::TempPrefix prefix;
  ServeLists(p2p);
  auto s = Make();
  // The second pass checks that Start renews the stopped store and clears the path's stop flag.
  // The limit of 130 000 ms used below holds two 60-second frequent cycles and 10 seconds more, as
  // the first composition may publish nothing.
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    ASSERT_EQ(s->Start(1 | 4), S_OK);
    EXPECT_FALSE(s->Store().IsStopped());  // renewed after the first Stop
    EXPECT_FALSE(log.stopFlag.load());
    // A composition that comes before the fixed list is parsed publishes
    // nothing; the next frequent run (60 s later) then has the whole data.
    ASSERT_TRUE(
        clock.AdvanceUntil([&] { return events.Lists().size() >= size_t(run); }, 130'000, 250));
    EXPECT_NE(events.Lists().back().find("1001"), std::string::npos);
    // Stays at 3 in the second run as well, because the watch list is emptied before the new tasks
    // are added.
    EXPECT_EQ(s->Monitor().WatchCount(), 3u);
    StopNow(*s);
    EXPECT_TRUE(s->Store().IsStopped());
  }
  EXPECT_EQ(events.fails.load(), 0);
}

TEST_F(ChannelListTest, StopWhileAFetchBlocksReturnsOnceItReturnsAndNothingIsParsed) {
  kivtest::TempPrefix prefix;
  p2p.SetDefault(FakeFetcher::Block(kFixed));
  auto s = Make();
  ASSERT_EQ(s->Start(1 | 4), S_OK);
  // Three workers for three tasks: all the fetches can block at the same time, which leaves no
  // worker free when Stop begins.
  ASSERT_TRUE(WaitFor([&] { return p2p.Blocked() == 3; }));
  std::atomic<bool> stopped{false};
  // The release must come from another thread, since this one is held in Stop until the workers
  // are joined. The 50 ms are real time and give Stop a chance to return too early, which the
  // check on stopped would catch.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(stopped.load());  // Stop is still waiting for the fetches
    p2p.Release();
  });
  EXPECT_EQ(StopNow(*s), S_OK);
  stopped = true;
  releaser.join();
  EXPECT_EQ(s->Store().ChannelCountInMap(), 0u);  // the texts came back, none was parsed
  EXPECT_EQ(p2p.TotalCalls(), 3);                 // no further attempt either
}

// In module mode Stop tells the module to end its downloads, which is what
// lets a download that would otherwise run to its deadline end at once.
TEST_F(ChannelListTest, StopEndsTheModulesDownloadsAndStartAllowsThemAgain) {
  kivtest::TempPrefix prefix;
  module.SetDefault(FakeFetcher::Block(kFixed));
  // Set before Start, which already calls the hook with false. Only the true that Stop sends
  // before it joins the workers may release the fetches.
  log.onModuleStop = [this](bool stop) {
    if (stop) module.Release();  // the module's GX returns when told to stop
  };
  auto s = Make();
  ASSERT_EQ(s->Start(2 | 4), S_OK);
  EXPECT_FALSE(log.moduleStopFlag.load());
  ASSERT_TRUE(WaitFor([&] { return module.Blocked() == 3; }));
  EXPECT_EQ(StopNow(*s), S_OK);  // returns only because the stop released the fetches
  EXPECT_TRUE(log.moduleStopFlag.load());
  module.Rearm();
  module.SetDefault(FakeFetcher::Text(kFixed));
  ASSERT_EQ(s->Start(2 | 4), S_OK);
  EXPECT_FALSE(log.moduleStopFlag.load());
  EXPECT_EQ(StopNow(*s), S_OK);
}

// A sink that hands every event to the host's thread and waits until the host
// has dealt with it.
class MarshallingEvents : public RecordingEvents {
 public:
  explicit MarshallingEvents(uint32_t host) : host_(host) {}
  HRESULT STDMETHODCALLTYPE Fire_OnDnMessage(int code, const char* info) override {
    plat::Handle done = plat::CreateEvent(true, false);
    plat::Message m;
    // The event handle is captured by value, so the posted call has its own copy when it runs
    // later on the host's thread.
    m.call = [this, done] {
      served++;
      plat::SetEvent(done);
    };
    // Counted before the post, so a test that sees the count knows a worker is inside the sink and
    // has reached, or is about to reach, its wait for the host.
    entered++;
    // The wait has no limit: if Stop joined the workers without dispatching messages, neither
    // thread could go on. When the post fails there is nothing to wait for, and the wait is
    // skipped.
    if (plat::PostThreadMessage(host_, m)) plat::WaitForSingleObject(done, plat::INFINITE);
    return RecordingEvents::Fire_OnDnMessage(code, info);
  }
  std::atomic<int> entered{0};
  std::atomic<int> served{0};

 private:
  uint32_t host_;
};

// Raises a download message on every fetch, as the file service does.
class MessagingFetcher : public IListFetcher {
 public:
  explicit MessagingFetcher(IHostEvents* events) : events_(events) {}
  // The empty buffer counts as a failed fetch, so no list is ever parsed in this test and the
  // message is all that matters.
  ListBuffer Fetch(const char*) override {
    events_->Fire_OnDnMessage(1, "downloading");
    return {};
  }
  std::string StatusText() override { return "failed"; }
  bool SetMode(uint32_t) override { return true; }

 private:
  IHostEvents* events_;
};

TEST_F(ChannelListTest, StopKeepsServingASinkThatWaitsOnTheHostThread) {
  kivtest::TempPrefix prefix;
  MarshallingEvents sink(plat::GetCurrentThreadId());
  MessagingFetcher fetcher(&sink);
  CChannelList s(kivtest::Unowned(&sink), Paths(&fetcher, &fetcher, &log));
  s.FinalConstruct();
  ASSERT_EQ(s.Start(1 | 4), S_OK);
  // One message per fetch and one fetch per task make three, so each task has got into the sink
  // before Stop is called.
  ASSERT_TRUE(WaitFor([&] { return sink.entered.load() >= 3; }));
  EXPECT_EQ(StopNow(s), S_OK);  // dispatches the posted work while it joins
  EXPECT_EQ(sink.served.load(), sink.entered.load());
}

// A sink that hands OnGet to the host's thread and waits, at most 10 s of
// real time, until the host has dealt with it.
class MarshallingListEvents : public RecordingEvents {
 public:
  explicit MarshallingListEvents(uint32_t host) : host_(host) {}
  HRESULT STDMETHODCALLTYPE Fire_OnGet(const char* xml) override {
    // Shared between the waiting sink and the posted call, because the sink may give up after 10 s
    // and return while the call is still queued; the mutex and the condition must then still
    // exist.
    struct Handoff {
      std::mutex mu;
      std::condition_variable cv;
      bool served = false;
    };
    auto handoff = std::make_shared<Handoff>();
    plat::Message m;
    m.call = [this, handoff] {
      served++;
      // The flag is set under the mutex that the waiting side holds while it tests it, so the
      // wake-up cannot fall between that test and the wait.
      std::lock_guard<std::mutex> g(handoff->mu);
      handoff->served = true;
      handoff->cv.notify_all();
    };
    entered++;
    if (plat::PostThreadMessage(host_, m)) {
      std::unique_lock<std::mutex> g(handoff->mu);
      // The predicate is tested before waiting, so a host that has already served the call causes
      // no delay. A timeout is counted instead of blocking on, which turns a Stop that does not
      // dispatch into a failed check rather than a hang.
      if (!handoff->cv.wait_for(g, std::chrono::seconds(10), [&] { return handoff->served; })) {
        gaveUp++;
      }
    }
    return RecordingEvents::Fire_OnGet(xml);
  }
  std::atomic<int> entered{0};
  std::atomic<int> served{0};
  std::atomic<int> gaveUp{0};

 private:
  uint32_t host_;
};

TEST_F(ChannelListTest, StopKeepsServingAnOnGetSinkThatWaitsOnTheHostThread) {
  kivtest::TempPrefix prefix;
  ServeLists(p2p);
  MarshallingListEvents sink(plat::GetCurrentThreadId());
  auto s = Make(&sink);
  ASSERT_EQ(s->Start(1 | 4), S_OK);
  // The composer now holds the store lock inside OnGet, waiting for this thread.
  ASSERT_TRUE(clock.AdvanceUntil([&] { return sink.entered.load() >= 1; }, 130'000, 250));
  EXPECT_EQ(StopNow(*s), S_OK);  // dispatches the handed-over call while it joins
  // If Stop took the store lock on this thread before the join, it would wait for the composer
  // while the composer waits for this thread, until the 10 s ran out and this count became 1.
  EXPECT_EQ(sink.gaveUp.load(), 0);
  EXPECT_EQ(sink.served.load(), sink.entered.load());
  EXPECT_EQ(s->Store().FrequentChannelCount(), 0u);  // emptied after the join
}

// Calls a hook from inside OnGet or OnFail, on the thread that raises it.
class HookEvents : public RecordingEvents {
 public:
  HRESULT STDMETHODCALLTYPE Fire_OnGet(const char* xml) override {
    RecordingEvents::Fire_OnGet(xml);
    if (onGet) onGet();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Fire_OnFail() override {
    RecordingEvents::Fire_OnFail();
    if (onFail) onFail();
    return S_OK;
  }
  std::function<void()> onGet, onFail;
};

// Stop inside an event would wait for the thread it runs on (and, in OnGet,
// for workers that wait for the store lock this thread holds): it is refused,
// and the service runs on until the host stops it from its own thread.
TEST_F(ChannelListTest, StopFromInsideAnEventIsRefusedWithoutStopping) {
  kivtest::TempPrefix prefix;
  for (bool inOnGet : {false, true}) {  // OnFail first: the served lists stay served
    SCOPED_TRACE(inOnGet ? "OnGet" : "OnFail");
    if (inOnGet) {
      ServeLists(p2p);
    } else {
      p2p.SetDefault(FakeFetcher::Fail());  // overdue after 40 s
    }
    HookEvents sink;
    std::atomic<bool> returned{false};
    std::atomic<HRESULT> result{S_OK};
    std::atomic<HRESULT> startResult{E_FAIL};
    std::atomic<bool> hostStarted{false};
    CChannelList* target = nullptr;
    std::function<void()> hook = [&] {
      if (returned.load()) return;
      // The first OnGet may come while the host's Start is still on its way
      // out (it holds the Start/Stop turn, so a Start here would be refused
      // too): wait, bounded, until it has returned.
      for (int i = 0; i < 5000 && !hostStarted.load(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      startResult = target->Start(1 | 4);  // started: nothing to do, no wait
      result = target->Stop();
      returned = true;
    };
    (inOnGet ? sink.onGet : sink.onFail) = hook;
    auto s = Make(&sink);
    target = s.get();
    const HRESULT started = s->Start(1 | 4);
    hostStarted = true;
    ASSERT_EQ(started, S_OK);
    if (!clock.AdvanceUntil([&] { return returned.load(); }, 130'000, 250)) {
      // The event's thread hangs in Stop; so would every later call on it.
      s.release();
      FAIL() << "Stop inside the event did not return";
    }
    EXPECT_EQ(result.load(), RPC_E_WRONG_THREAD);
    EXPECT_EQ(startResult.load(), S_OK);
    EXPECT_TRUE(s->IsStarted());
    EXPECT_EQ(StopNow(*s), S_OK);
    EXPECT_FALSE(s->IsStarted());
  }
}

// Start and Stop on two host threads at once (outside the contract) take
// turns instead of tearing down what the other is building: a Stop that comes
// while Start is half way waits for it, then stops the whole service.
TEST_F(ChannelListTest, StartAndStopFromTwoHostThreadsAtOnceTakeTurns) {
  kivtest::TempPrefix prefix;
  ServeLists(p2p);
  std::atomic<bool> inLoad{false};
  log.onP2PLoad = [&] {
    inLoad = true;
    // Real time for the other thread's Stop to begin, were it not held back.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  };
  auto s = Make();
  {
    kivtest::Ticker ticker;
    for (int round = 0; round < 5; ++round) {
      SCOPED_TRACE(round);
      inLoad = false;
      std::thread starter([&] { EXPECT_EQ(s->Start(1 | 4), S_OK); });
      ASSERT_TRUE(WaitFor([&] { return inLoad.load(); }));
      std::thread stopper([&] { EXPECT_EQ(s->Stop(), S_OK); });
      starter.join();
      stopper.join();
      EXPECT_EQ(log.clearsWhileLoading.load(), 0);
      EXPECT_FALSE(s->IsStarted());
      EXPECT_EQ(s->FrequentTask(), nullptr);  // the stop came after the whole start
      EXPECT_EQ(log.p2pLoads.load(), log.p2pUnloads.load());
    }
  }
}

// Fresh takes no control lock (it may come from inside an event), yet a Start
// or Stop on another host thread replaces the task it forces: it must force a
// task that stays alive, never one being destroyed under it.
TEST_F(ChannelListTest, FreshWhileAnotherThreadStartsAndStopsForcesALiveTask) {
  kivtest::TempPrefix prefix;
  ServeLists(p2p);
  auto s = Make();
  std::atomic<bool> done{false};
  std::thread refresher([&] {
    while (!done.load()) EXPECT_EQ(s->Fresh(1, nullptr), S_OK);
  });
  {
    kivtest::Ticker ticker;
    for (int round = 0; round < 5; ++round) {
      EXPECT_EQ(s->Start(1 | 4), S_OK);
      EXPECT_EQ(StopNow(*s), S_OK);
    }
  }
  done = true;
  refresher.join();
  EXPECT_FALSE(s->IsStarted());
}

TEST_F(ChannelListTest, DestroyingAStartedServiceStopsItFirst) {
  kivtest::TempPrefix prefix;
  p2p.SetDefault(FakeFetcher::Fail());
  {
    auto s = Make();
    ASSERT_EQ(s->Start(1 | 4), S_OK);
    // At least three calls, so the service is destroyed while its workers and tasks are in use.
    ASSERT_TRUE(WaitFor([&] { return p2p.TotalCalls() >= 3; }));
    // The destructor calls Stop directly and not through StopNow, so the clock has to be kept
    // moving here too.
    kivtest::Ticker ticker;
    s.reset();
  }
  EXPECT_EQ(log.p2pUnloads.load(), 1);
  const int calls = p2p.TotalCalls();
  // Five seconds in steps of 500 ms, time in which a surviving worker or queued retry could show
  // itself by another call.
  clock.Advance(5000, 500);
  EXPECT_EQ(p2p.TotalCalls(), calls);  // nothing runs any more
}

// After Stop the task pointers are null, so both calls build an item around a null task. No worker
// is left to take it out, so an accepted item would stay in the queue and be counted.
TEST_F(ChannelListTest, QueuedRunsAreRefusedOnceStopped) {
  kivtest::TempPrefix prefix;
  auto s = Make();
  ASSERT_EQ(s->Start(4), S_OK);
  StopNow(*s);
  s->QueueFixedRun();
  s->QueueTimeVaryRun();
  EXPECT_EQ(s->TaskQueue().TaskCount(), 0u);
}

// Fails, succeeds, serves a bad text or blocks briefly, at random.
class RandomFetcher : public IListFetcher {
 public:
  explicit RandomFetcher(uint32_t seed) : rng_(seed) {}
  ListBuffer Fetch(const char* name) override {
    int pick;
    int pause;
    {
      // The generator is not made for concurrent use, and three workers call Fetch at once. The
      // lock covers just the two draws, so the pauses below can still overlap.
      std::lock_guard<std::mutex> g(mu_);
      pick = static_cast<int>(rng_() % 4);
      pause = static_cast<int>(rng_() % 3);
    }
    const std::string n = name ? name : "";
    // Chosen by a part of the name, so the live, VOD, Chinese and English variants get the same
    // three texts.
    const char* text = n.find("fixed") != std::string::npos      ? kFixed
                       : n.find("timevary") != std::string::npos ? kTimeVary
                                                                 : kFrequent;
    switch (pick) {
      case 0:
        return {};
      case 1:
        // Cut off inside the opening tag: the fetch succeeds but the text cannot be parsed.
        text = "<Channels";
        break;
      case 2:
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        break;
      default:
        break;
    }
    return ListBuffer::Copy(text);
  }
  std::string StatusText() override { return "random failure"; }
  bool SetMode(uint32_t) override { return true; }

 private:
  std::mutex mu_;
  std::mt19937 rng_;
};

TEST(ChannelListSoak, ManyStartStopCyclesEndEachStopInTime) {
  kivtest::TempPrefix prefix;  // real clock: the service runs as it would
  RecordingEvents events;
  RandomFetcher fetcher(12345);
  PathLog log;
  CChannelList s(kivtest::Unowned(&events), Paths(&fetcher, &fetcher, &log));
  s.FinalConstruct();
  const int cycles = kivtest::Sanitized() ? 60 : 300;
  std::mt19937 rng(7);
  for (int i = 0; i < cycles; ++i) {
    // Cycles 0 to 5 give 10, 5, 9, 6, 9 and 5, so both fetch paths meet both list families and the
    // mode keeps changing on one object.
    const BOOL flags = (i % 3 == 0 ? 2 : 1) | (i % 2 ? 4 : 8);
    ASSERT_EQ(s.Start(flags), S_OK);
    // Between 0 and 7 ms, so that Stop meets the workers at different points, from barely started
    // to well into their fetches.
    std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 8));
    if (i % 5 == 0) s.Fresh(1, nullptr);
    if (i % 7 == 0) s.SetCurLabel(i % 2);
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(s.Stop(), S_OK);
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    // Stop gives the monitor thread up to 2000 ms to end, and the limit leaves one second beyond
    // that for joining the workers.
    ASSERT_LT(ms, 3000) << "cycle " << i;
    ASSERT_FALSE(s.IsStarted());
    ASSERT_EQ(s.TaskQueue().RunningWorkerCount(), 0u);
    ASSERT_FALSE(s.Monitor().IsRunning());
  }
}

}  // namespace
