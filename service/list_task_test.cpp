#include "service/list_task.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/sync.h"
#include "service/fixed_list_task.h"
#include "service/frequent_vary_list_task.h"
#include "service/service_test_support.h"
#include "service/service_texts.h"
#include "service/time_vary_list_task.h"

namespace {

using kivtest::FakeFetcher;
using kivtest::FakeHost;
using kivtest::LogCapture;
using kivtest::ManualClock;

// The real task with a parser that accepts any text but "bad...".
template <class Base>
class Scripted : public Base {
 public:
  using Base::Base;
  // Ignores the length, so the text must be null-terminated. An empty text is accepted.
  bool Parse(const char* text, size_t /*length*/) override {
    parses++;
    return std::strncmp(text, "bad", 3) != 0;
  }
  // Counts rejected texts as well, but a fetch that yields no text adds nothing: one failed fetch
  // followed by a good one leaves this at 1.
  std::atomic<int> parses{0};
};

// A task's parser on a whole string.
bool ParseText(CListTask& task, const std::string& text) {
  return task.Parse(text.c_str(), text.size());
}

using Fixed = Scripted<CFixedListTask>;
using TimeVary = Scripted<CTimeVaryListTask>;
using Frequent = Scripted<CFrequentVaryListTask>;

// Looks without blocking, and a successful wait resets the event. A second call in a row is
// therefore false until the event is signalled again, which lets one test check several rounds.
bool Signalled(const plat::Handle& h) {
  return plat::WaitForSingleObject(h, 0) == plat::WAIT_OBJECT_0;
}

constexpr uint64_t kSec = 1000;

// Tasks are built in the test bodies from pointers to these members, so they are destroyed before
// the fetcher, store and host they use.
class ListTaskTest : public ::testing::Test {
 protected:
  void Advance(uint64_t ms) { plat::AdvanceManualClock(ms); }

  kivtest::TempPrefix prefix;
  ManualClock clock;
  FakeHost host;
  CChannelStore store;
  FakeFetcher fetcher;
};

// Run returns true for a dropped run too: the result tells that the service is not stopping, not
// that something was fetched. Only the call count shows whether the guard held.
TEST_F(ListTaskTest, GuardDropsARunQueuedSoonAfterThePreviousAttempt) {
  struct Case {
    std::unique_ptr<CListTask> task;
    // In seconds: 30 for the fixed list, 20 for the time-varying one.
    uint32_t guard;
  };
  Case cases[2];
  cases[0] = {std::make_unique<Fixed>("f.gz", &fetcher, &store, &host), 30};
  cases[1] = {std::make_unique<TimeVary>("t.gz", &fetcher, &store, &host), 20};
  fetcher.SetDefault(FakeFetcher::Text("ok"));
  for (auto& c : cases) {
    const std::string& name = c.task->FileName();
    EXPECT_TRUE(c.task->Run());
    EXPECT_EQ(fetcher.CallCount(name), 1);
    // The last millisecond inside the guard, 29,999 ms for the fixed list.
    Advance(c.guard * kSec - 1);
    EXPECT_TRUE(c.task->Run());  // dropped
    EXPECT_EQ(fetcher.CallCount(name), 1) << name;
    // The dropped run must not restart the guard. Counted from the first attempt, one more
    // millisecond is enough.
    Advance(1);
    EXPECT_TRUE(c.task->Run());
    EXPECT_EQ(fetcher.CallCount(name), 2) << name;
  }
}

TEST_F(ListTaskTest, TheFirstRunIsNotHeldBackByTheGuardNearTheCounterStart) {
  // 5 s is less than the 30 s guard, so a task that took its initial zero for the time of a real
  // attempt would drop this run.
  plat::UseManualClock(5 * kSec);  // 5 s after the counter started
  Fixed fixed("f.gz", &fetcher, &store, &host);
  fetcher.SetDefault(FakeFetcher::Text("ok"));
  EXPECT_TRUE(fixed.Run());
  EXPECT_EQ(fetcher.TotalCalls(), 1);
}

TEST_F(ListTaskTest, FixedRunRetriesWithinTheRunAndLogsEachAttempt) {
  LogCapture log(prefix);
  Fixed fixed("channels_fixed.xml.gz", &fetcher, &store, &host);
  store.NoteFixedChannel(5);
  // Answers are used in order, one per attempt. Once they run out the default applies, which is a
  // failure unless the test sets another.
  fetcher.Script("channels_fixed.xml.gz", {FakeFetcher::Fail(), FakeFetcher::Text("<ok/>")});
  EXPECT_TRUE(fixed.Run());
  EXPECT_EQ(fetcher.TotalCalls(), 2);
  EXPECT_EQ(fixed.parses.load(), 1);
  EXPECT_EQ(store.FixedChannelCount(), 0u);  // cleared before refetching
  EXPECT_TRUE(Signalled(store.Ready().Fixed()));
  EXPECT_FALSE(Signalled(store.Ready().TimeVary()));
  EXPECT_TRUE(fixed.everSucceeded.load());
  // The success does not reset the failure count: the one failed attempt stays counted.
  EXPECT_EQ(fixed.failCount.load(), 1);
  EXPECT_EQ(fixed.Status(), svc_text::kStatusSuccess);

  const std::string begin = std::string("--------channels_fixed.xml.gz_") +
                            "\xbf\xaa\xca\xbc\xcf\xc2\xd4\xd8\xc6\xb5\xb5\xc0\xc1\xd0\xb1\xed" +
                            ".cyc=0";
  // Each attempt writes a begin line and then its outcome, so the retry repeats the begin line.
  const std::vector<std::string> expected = {
      begin, "channels_fixed.xml.gz_fetch failed", begin,
      std::string("channels_fixed.xml.gz_") + svc_text::kStatusSuccess};
  EXPECT_EQ(log.Lines("channellist_dn"), expected);
  // The failed attempt leaves no line here. The length is that of the fetched text, 5 for "<ok/>".
  EXPECT_EQ(log.Lines("channellist_state"),
            std::vector<std::string>{"channels_fixed.xml.gz\xcf\xc2\xd4\xd8\xcd\xea\xb3\xc9"
                                     ",len=5"});
}

TEST_F(ListTaskTest, AParseFailureIsAFailedAttemptWithItsStatus) {
  TimeVary tv("t.gz", &fetcher, &store, &host);
  fetcher.SetDefault(FakeFetcher::Text("bad text"));
  EXPECT_TRUE(tv.Run());
  // A text that does not parse is fetched again like a failed download, up to three attempts in
  // one run.
  EXPECT_EQ(tv.parses.load(), 3);
  EXPECT_EQ(tv.Status(), svc_text::kStatusParseFailed);
  EXPECT_FALSE(Signalled(store.Ready().TimeVary()));
}

// A copy that does not parse (a list cut short) does not replace the last one
// that did: the task parses that one instead and still succeeds, and the host
// hears which list could not be read and the parser's message.
TEST_F(ListTaskTest, AListThatDoesNotParseGivesWayToTheLastParsedCopy) {
  // Makes the fetcher hold on to the last copy that parsed. The next test leaves this out and so
  // has nothing to fall back on.
  fetcher.KeepCopies();
  struct Case {
    const char* name;
    FakeFetcher::Answer answer;
    bool message;  // OnDnMessage with the parser's message
  } cases[] = {
      {"cut short", FakeFetcher::Text("bad<Channels><c id=\"1\">"), true},
      {"no text at all", FakeFetcher::Fail(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixed fixed("channels_fixed.xml.gz", &fetcher, &store, &host);
    fetcher.Script("channels_fixed.xml.gz", {FakeFetcher::Text("<Channels/>"), c.answer});
    EXPECT_TRUE(fixed.Run());
    ASSERT_TRUE(Signalled(store.Ready().Fixed()));
    // The fetcher and host are shared by both cases and their records add up, so the checks
    // compare with the values taken here.
    const size_t before = host.events.DnMessages().size();
    const int calls = fetcher.CallCount("channels_fixed.xml.gz");
    // Exactly the fixed list's guard; any less and the second run would be dropped.
    Advance(30 * kSec);
    EXPECT_TRUE(fixed.Run());
    EXPECT_EQ(fetcher.CallCount("channels_fixed.xml.gz"), calls + 1);  // one attempt was enough
    EXPECT_TRUE(Signalled(store.Ready().Fixed()));
    EXPECT_EQ(fixed.parses.load(), c.message ? 3 : 2);  // good, bad, the kept copy
    const std::string status = fixed.Status();
    EXPECT_NE(status.find(svc_text::kStatusParsedCopyUsed), std::string::npos) << status;
    const auto messages = host.events.DnMessages();
    ASSERT_EQ(messages.size(), before + (c.message ? 1 : 0));
    if (c.message) {
      EXPECT_EQ(messages.back().first, kDnStateListNotParsed);
      const std::string& info = messages.back().second;
      // Finding the prefix at position 0 means the message starts with the file name. The next
      // check asks for some parser text after it without fixing the wording.
      EXPECT_EQ(info.rfind("channels_fixed.xml.gz: ", 0), 0u) << info;
      EXPECT_GT(info.size(), std::strlen("channels_fixed.xml.gz: ")) << info;
    }
  }
}

TEST_F(ListTaskTest, WithoutAParsedCopyABadListStaysAFailedAttempt) {
  TimeVary tv("t.gz", &fetcher, &store, &host);
  fetcher.SetDefault(FakeFetcher::Text("bad"));
  EXPECT_TRUE(tv.Run());
  // The kept copy is asked for once per failed attempt, not once per run.
  EXPECT_EQ(fetcher.LastParsedCalls(), 3);
  EXPECT_FALSE(tv.everSucceeded.load());
  EXPECT_EQ(host.events.DnMessages().size(), 3u);
}

TEST_F(ListTaskTest, ThreeFailuresBeforeAnySuccessGiveFailCountThreeAndCycleTen) {
  Fixed fixed("f.gz", &fetcher, &store, &host);
  EXPECT_TRUE(fixed.Run());
  EXPECT_EQ(fetcher.TotalCalls(), 3);
  EXPECT_EQ(fixed.failCount.load(), 3);
  // Before the first success, n failures give a cycle of (n - 1) * 5 s, so three give 10. The
  // minimum cycle gets the same value.
  EXPECT_EQ(fixed.cycle.load(), 10u);
  EXPECT_EQ(fixed.minCycle.load(), 10u);
  EXPECT_FALSE(Signalled(store.Ready().Fixed()));  // no good data to go ahead with
}

TEST_F(ListTaskTest, ATaskThatSucceededBeforeSignalsItsOwnEventAfterAFailedRun) {
  TimeVary tv("t.gz", &fetcher, &store, &host);
  fetcher.Script("t.gz", {FakeFetcher::Text("ok")});
  EXPECT_TRUE(tv.Run());
  ASSERT_TRUE(Signalled(store.Ready().TimeVary()));  // consumes the signal
  // A marker value. Three failures under the retry rule would overwrite it with 10.
  tv.cycle = 77;
  Advance(20 * kSec);
  EXPECT_TRUE(tv.Run());  // three failures now
  EXPECT_EQ(fetcher.TotalCalls(), 4);
  // The queue item composes only when all three events are set. A list that has good data from an
  // earlier run must signal despite the failure, or it would hold up the other two.
  EXPECT_TRUE(Signalled(store.Ready().TimeVary()));
  EXPECT_FALSE(Signalled(store.Ready().Fixed()));
  EXPECT_FALSE(Signalled(store.Ready().Frequent()));
  EXPECT_EQ(tv.failCount.load(), 0);  // the retry rule stops after a success
  EXPECT_EQ(tv.cycle.load(), 77u);
}

// The label chooses between the cycle and the idle cycle, the minimum cycle can raise the result,
// and after a success it is at least 10 s. With the label not current, idle 900 and minimum 1000
// give 1000; with it current, a cycle of 3 gives 10 after a success, while 5 before any success
// stays 5.
TEST_F(ListTaskTest, EffectiveCycleOfTheFrequentTask) {
  struct Case {
    bool label;
    uint32_t cycle, minCycle, idle;
    bool succeeded;
    uint32_t expected;
  };
  const Case cases[] = {
      {true, 60, 120, 900, true, 120}, {true, 60, 0, 900, true, 60},
      {false, 60, 0, 900, true, 900},  {false, 60, 1000, 900, true, 1000},
      {true, 3, 0, 900, true, 10},     {true, 10, 0, 900, true, 10},
      {true, 11, 0, 900, true, 11},    {true, 0, 0, 900, false, 0},
      {true, 5, 5, 900, false, 5},     {false, 0, 0, 300, false, 300},
  };
  for (const auto& c : cases) {
    Frequent f("q.gz", &fetcher, &store, &host);
    host.curLabel = c.label;
    f.cycle = c.cycle;
    f.minCycle = c.minCycle;
    f.idleCycle = c.idle;
    f.everSucceeded = c.succeeded;
    EXPECT_EQ(f.EffectiveCycle(), c.expected)
        << c.label << " " << c.cycle << " " << c.minCycle << " " << c.idle << " " << c.succeeded;
  }
}

// Runs the task every 2 s (as its item does) for `seconds` and returns the
// seconds at which it fetched.
std::vector<uint64_t> FetchTimes(CListTask& task, FakeFetcher& fetcher, uint64_t seconds) {
  std::vector<uint64_t> times;
  for (uint64_t t = 0; t <= seconds; t += 2) {
    // Run also returns true when it is not yet time to fetch, so a fetch is recognised by the call
    // count going up.
    int before = fetcher.TotalCalls();
    task.Run();
    if (fetcher.TotalCalls() > before) times.push_back(t);
    plat::AdvanceManualClock(2 * kSec);
  }
  return times;
}

TEST_F(ListTaskTest, FrequentTaskWaitsTheMinimumCycleWhenItExceedsTheCycle) {
  Frequent f("q.gz", &fetcher, &store, &host);
  fetcher.SetDefault(FakeFetcher::Text("ok"));
  f.Run();  // first success
  f.cycle = 60;
  f.minCycle = 120;
  Advance(2 * kSec);
  // The times count from this call, 2 s after the first success: 118 + 2 is the minimum cycle of
  // 120, and the next fetch follows 120 s later.
  EXPECT_EQ(FetchTimes(f, fetcher, 250), (std::vector<uint64_t>{118, 238}));
}

TEST_F(ListTaskTest, FrequentTaskRunsOnTheIdleCycleWhenTheLabelIsNotCurrent) {
  Frequent f("q.gz", &fetcher, &store, &host);
  fetcher.SetDefault(FakeFetcher::Text("ok"));
  host.curLabel = false;
  f.Run();
  f.cycle = 60;
  Advance(2 * kSec);
  // 898 + 2 makes the idle cycle of 900; the cycle of 60 plays no part. The next fetch would fall
  // at 1798, past the end.
  EXPECT_EQ(FetchTimes(f, fetcher, 1000), (std::vector<uint64_t>{898}));
}

TEST_F(ListTaskTest, TheFrequentTaskRunsAtStartNearTheCounterStartWithTheLabelNotCurrent) {
  // Within the first 900 s of the tick counter: after boot, just before the
  // idle cycle would have passed, and after the 32-bit wrap.
  const uint64_t starts[] = {5 * kSec, 899 * kSec, (uint64_t{1} << 32) + 5 * kSec};
  for (uint64_t start : starts) {
    SCOPED_TRACE(start);
    plat::UseManualClock(start);
    // Hides the fixture's fetcher, so that the calls and modes of one start do not count towards
    // the next.
    FakeFetcher fetcher;
    fetcher.SetDefault(FakeFetcher::Text("ok"));
    Frequent f("q.gz", &fetcher, &store, &host);
    host.curLabel = false;
    // At once, and from then on every idle cycle of 900 s.
    EXPECT_EQ(FetchTimes(f, fetcher, 1000), (std::vector<uint64_t>{0, 900}));
    EXPECT_TRUE(fetcher.Modes().empty());  // an ordinary run, not a forced one
  }
}

TEST_F(ListTaskTest, ExpCycThreeStillLeavesTenSecondsAfterASuccess) {
  Frequent f("q.gz", &fetcher, &store, &host);
  fetcher.SetDefault(FakeFetcher::Text("ok"));
  f.Run();
  f.cycle = 3;
  f.minCycle = 0;
  Advance(2 * kSec);
  // The cycle of 3 is raised to 10. The first success lies 2 s before the count begins, hence 8
  // and then every 10 s.
  EXPECT_EQ(FetchTimes(f, fetcher, 30), (std::vector<uint64_t>{8, 18, 28}));
}

TEST_F(ListTaskTest, FrequentRetryRuleSpacesTheAttemptsBeforeTheFirstSuccess) {
  Frequent f("q.gz", &fetcher, &store, &host);
  // Effective cycles 0, 0, 5, 10, 15 s after the failures; the item looks
  // every 2 s.
  EXPECT_EQ(FetchTimes(f, fetcher, 40), (std::vector<uint64_t>{0, 2, 8, 18, 34}));
  // One attempt per run, unlike the three of the other two lists. A fetch falls on the first even
  // second at or after its due time: 2 + 5 = 7 is seen at 8, 18 + 15 = 33 at 34. The sixth would
  // be due at 54.
  EXPECT_EQ(f.failCount.load(), 5);
  EXPECT_EQ(f.cycle.load(), 20u);
  EXPECT_EQ(f.minCycle.load(), 20u);
}

TEST_F(ListTaskTest, ForceSetsTheMinimumCycleAndTheNextRunIsForcedWithSetMode) {
  Frequent f("q.gz", &fetcher, &store, &host);
  fetcher.SetDefault(FakeFetcher::Text("ok"));
  f.Run();
  f.cycle = 600;
  f.minCycle = 30;
  // With zero the cycle falls back to the minimum cycle, 30 instead of 600. A non-zero argument,
  // such as the 45 below, is taken as it is.
  f.Force(0);
  EXPECT_EQ(f.cycle.load(), 30u);
  EXPECT_TRUE(f.forceNext.load());
  Advance(2 * kSec);
  EXPECT_TRUE(f.Run());  // E 2 <= C 30: forced
  EXPECT_EQ(fetcher.TotalCalls(), 2);
  // The fake notes a mode for forced runs alone, so two fetches leave one entry. The forced run
  // also clears the flag.
  EXPECT_EQ(fetcher.Modes(), std::vector<uint32_t>{1});
  EXPECT_FALSE(f.forceNext.load());
  f.Force(45);
  EXPECT_EQ(f.cycle.load(), 45u);
}

TEST_F(ListTaskTest, ForcedTaskPastItsCycleRunsOrdinarilyAndStaysForced) {
  Frequent f("q.gz", &fetcher, &store, &host);
  fetcher.SetDefault(FakeFetcher::Text("ok"));
  f.Run();
  f.minCycle = 10;
  f.Force(0);
  Advance(12 * kSec);
  // The ordinary run was due anyway and does not use up the force request. It restarts the elapsed
  // time, so 2 s later E is 2 against C 10 and the forced run follows.
  EXPECT_TRUE(f.Run());  // E 12 > C 10: ordinary
  EXPECT_TRUE(fetcher.Modes().empty());
  EXPECT_TRUE(f.forceNext.load());
  Advance(2 * kSec);
  EXPECT_TRUE(f.Run());  // now forced
  EXPECT_EQ(fetcher.Modes(), std::vector<uint32_t>{1});
  EXPECT_EQ(fetcher.TotalCalls(), 3);
}

TEST_F(ListTaskTest, StopDuringAFetchReturnsFalseAndDoesNotParse) {
  struct Case {
    std::unique_ptr<CListTask> task;
    // The counter belongs to the test's subclass and cannot be reached through the base pointer.
    // Its address stays valid when the owning pointer is moved, because the task itself stays
    // where it is.
    std::atomic<int>* parses;
  };
  auto fx = std::make_unique<Fixed>("f.gz", &fetcher, &store, &host);
  auto fq = std::make_unique<Frequent>("q.gz", &fetcher, &store, &host);
  std::atomic<int>* fxParses = &fx->parses;
  std::atomic<int>* fqParses = &fq->parses;
  Case cases[2] = {{std::move(fx), fxParses}, {std::move(fq), fqParses}};
  for (auto& c : cases) {
    // The previous case shut the store down and released the fetcher, so both must be made usable
    // again. In the first case the store is still running, which is accepted too.
    ASSERT_TRUE(store.Renew() || !store.IsStopped());
    fetcher.Rearm();
    fetcher.SetDefault(FakeFetcher::Block("good text"));
    bool result = true;
    std::thread runner([&] { result = c.task->Run(); });
    // The stop must arrive while the fetch is under way. Without this wait the run could see it
    // before fetching, and the test would take another path.
    ASSERT_TRUE(kivtest::WaitFor([&] { return fetcher.Blocked() == 1; }));
    // Stop first, release second: the other way round, the run could get its good text and parse
    // it before the store is stopped.
    store.Shutdown();
    fetcher.Release();
    runner.join();
    EXPECT_FALSE(result) << c.task->FileName();
    EXPECT_EQ(c.parses->load(), 0);
    EXPECT_FALSE(c.task->Run());  // and every later run stops at once
  }
}

// A task that has not yet succeeded is overdue 40,000 ms after its fetch began or from the fourth
// failure on. Without a begun fetch even five failures do not count.
TEST_F(ListTaskTest, IsOverdueRule) {
  struct Case {
    uint32_t startAgoMs;  // 0 = no fetch has begun
    int32_t fails;
    bool succeeded;
    bool expected;
  };
  const Case cases[] = {
      {0, 5, false, false},         {39999, 3, false, false}, {40000, 0, false, true},
      {1000, 4, false, true},       {1000, 3, false, false},  {50000, 9, true, false},
      {(1u << 31), 0, false, true},
  };
  for (const auto& c : cases) {
    Fixed t("f.gz", &fetcher, &store, &host);
    // Unsigned 32-bit arithmetic: if the start wraps below zero, subtracting it from the current
    // tick still gives the right age, even for 2^31 ms.
    if (c.startAgoMs != 0) t.downloadStart = plat::GetTickCount() - c.startAgoMs;
    t.failCount = c.fails;
    t.everSucceeded = c.succeeded;
    EXPECT_EQ(t.IsOverdue(), c.expected) << c.startAgoMs << " " << c.fails;
    EXPECT_FALSE(t.IsOverdue());  // at most once
    EXPECT_EQ(t.overdueNotified.load(), c.expected);
  }
}

TEST_F(ListTaskTest, IsOverdueReportsOnceWhenTwoThreadsLookTogether) {
  // A task can report once in its life, so each round needs a new one.
  for (int round = 0; round < 50; ++round) {
    Fixed t("f.gz", &fetcher, &store, &host);
    t.downloadStart = plat::GetTickCount() - 41000;
    std::atomic<int> trues{0};
    // Holds both threads until the two are started, so that their looks overlap. Of the 200 looks
    // in a round exactly one may be true.
    std::atomic<bool> go{false};
    auto look = [&] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < 100; ++i) trues += t.IsOverdue() ? 1 : 0;
    };
    std::thread a(look), b(look);
    go = true;
    a.join();
    b.join();
    ASSERT_EQ(trues.load(), 1);
  }
}

// The frequently-varying list's stamps of the two other lists, followed by its
// task with the real parser: a changed stamp queues a run of that list's task
// through the host, the same stamp signals that list's ready event.
std::string FrequentText(uint32_t fixedTs, uint32_t varyTs) {
  return "<Channels expCyc=\"60\" minCyc=\"30\" idleCyc=\"1200\" fixedTimeStamp=\"" +
         std::to_string(fixedTs) + "\" varyTimeStamp=\"" + std::to_string(varyTs) +
         "\" ON=\"1\" CN=\"2\"/>";
}

TEST_F(ListTaskTest, FrequentTaskFollowsTheStampsOfTheOtherLists) {
  CFrequentVaryListTask f("channels_frequentvary.xml.gz", &fetcher, &store, &host);
  ASSERT_TRUE(ParseText(f, FrequentText(100, 200)));
  // The remembered stamps start at zero, so 100 and 200 both count as changes. The events stay
  // unset because the old data is outdated until the queued runs bring the new lists.
  EXPECT_EQ(host.fixedRuns.load(), 1);
  EXPECT_EQ(host.timeVaryRuns.load(), 1);
  EXPECT_FALSE(Signalled(store.Ready().Fixed()));
  EXPECT_FALSE(Signalled(store.Ready().TimeVary()));
  EXPECT_FALSE(Signalled(store.Ready().Frequent()));  // the fetch's, not the parse's

  // Same stamps: both events signalled, nothing queued.
  ASSERT_TRUE(ParseText(f, FrequentText(100, 200)));
  EXPECT_EQ(host.fixedRuns.load(), 1);
  EXPECT_EQ(host.timeVaryRuns.load(), 1);
  EXPECT_TRUE(Signalled(store.Ready().Fixed()));
  EXPECT_TRUE(Signalled(store.Ready().TimeVary()));

  // Only the time-varying stamp changes.
  ASSERT_TRUE(ParseText(f, FrequentText(100, 201)));
  EXPECT_EQ(host.fixedRuns.load(), 1);
  EXPECT_EQ(host.timeVaryRuns.load(), 2);
  EXPECT_TRUE(Signalled(store.Ready().Fixed()));
  EXPECT_FALSE(Signalled(store.Ready().TimeVary()));

  // A list that does not parse follows nothing.
  EXPECT_FALSE(ParseText(f, "<Channels fixedTimeStamp=\"7\""));
  // The unclosed root carries stamp 7, yet it neither queues a run nor replaces the remembered
  // 100.
  EXPECT_EQ(host.fixedRuns.load(), 1);
  EXPECT_EQ(f.lastFixedTimeStamp.load(), 100u);
}

TEST_F(ListTaskTest, FrequentTaskZeroStampsOnItsFirstListSignal) {
  CFrequentVaryListTask f("q.gz", &fetcher, &store, &host);
  ASSERT_TRUE(ParseText(f, "<Channels/>"));
  // Missing stamps equal the initial zero and so count as unchanged: both events are signalled and
  // no run is queued.
  EXPECT_EQ(host.fixedRuns.load() + host.timeVaryRuns.load(), 0);
  EXPECT_TRUE(Signalled(store.Ready().Fixed()));
  EXPECT_TRUE(Signalled(store.Ready().TimeVary()));
  // Without a host a changed stamp is remembered, nothing queued.
  CFrequentVaryListTask alone("q.gz", &fetcher, &store, nullptr);
  ASSERT_TRUE(ParseText(alone, FrequentText(5, 0)));
  EXPECT_EQ(alone.lastFixedTimeStamp.load(), 5u);
}

// The lines come in the order they always had: the stamps' lines as the root
// is read, the list's own line once its channels are.
TEST_F(ListTaskTest, FrequentTaskLogsChangedStampsBeforeTheListLine) {
  LogCapture log(prefix);
  CFrequentVaryListTask f("channels_frequentvary.xml.gz", &fetcher, &store, &host);
  // Makes the time-varying stamp an unchanged one, so the first parse logs one stamp line, for the
  // fixed list.
  f.lastVaryTimeStamp = 200;
  ASSERT_TRUE(ParseText(f, FrequentText(100, 200)));
  // The literals are split after the escapes on purpose: a hex escape takes in every hex digit
  // that follows, so the "c" of "channels" or the "f" of "fixed" would become part of it.
  std::vector<std::string> expect = {
      "*************\xb4\xd3"
      "channels_frequentvary.xml.gz\xb5\xc3\xd6\xaa"
      "fixed.xml\xb8\xfc\xd0\xc2\xc1\xcb!!!old_TS=0,new_TS=100",
      "channels_frequentvary.xml.gz,frequent_ch_cnt=2,expCyc=60,minCyc=30,idleCyc=1200,"
      "fixedTS=100,timeTS=200",
  };
  EXPECT_EQ(log.Lines("channellist_dn"), expect);
  ASSERT_TRUE(ParseText(f, FrequentText(100, 201)));
  auto lines = log.Lines("channellist_dn");
  // The capture still holds the first parse's two lines, so the new stamp line is at index 2. The
  // size is asserted first because a shorter list would be read past its end.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2],
            "************\xb4\xd3"
            "channels_frequentvary.xml.gz\xb5\xc3\xd6\xaa"
            "timevary.xml\xb8\xfc\xd0\xc2\xc1\xcb!!!old_TS=200,new_TS=201");
}

}  // namespace
