/*
 * Exercises CChannelStore directly, without list text: entries found or made by ID, the fixed and
 * frequent ID sets, the three ready events, shutdown and renewal, and the figures and viewer
 * fields. Each test builds its own store, so no state passes from one to the next. The tests that
 * walk the channel map hold store.Lock() for the whole walk. The shutdown test runs a waiter and a
 * lock holder on threads of their own and checks their outcome after joining them.
 */
#include "channels/channel_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "channels/test_support.h"

namespace {

TEST(ChannelStore, FindOrCreateKeepsOneEntryPerIdInAscendingOrder) {
  CChannelStore store;
  // The IDs come out of order and 5 comes twice, so five calls must leave four entries. The two
  // IDs with the top bit set would sort before 0 if the keys were compared as signed numbers.
  for (uint32_t id : {5u, 0u, 0xFFFFFFFFu, 0x80000000u, 5u})
    ASSERT_TRUE(store.FindOrCreateChannel(id));
  EXPECT_EQ(store.FindOrCreateChannel(5), store.FindOrCreateChannel(5));
  std::vector<uint32_t> keys;
  {
    std::lock_guard<plat::CriticalSection> g(store.Lock());
    for (const auto& [id, e] : store.Channels()) {
      keys.push_back(id);
      EXPECT_EQ(e->channelId, id);
      EXPECT_TRUE(e->name.empty());
      EXPECT_EQ(e->areaRules, nullptr);
    }
  }
  EXPECT_EQ(keys, (std::vector<uint32_t>{0u, 5u, 0x80000000u, 0xFFFFFFFFu}));
  EXPECT_EQ(store.FindChannel(6), nullptr);
}

// The lookup starts at the entry found last: every order of asking, sorted
// runs, steps back, repeats and gaps, must find and make exactly what a
// search from the root would. The flat array in ID order exists only while
// the entries were made in ascending order.
TEST(ChannelStore, LookupsFromTheLastEntryMatchTheMapInEveryOrder) {
  struct Case {
    const char* name;
    std::vector<uint32_t> asks;
    // True when each new ID was above all those made before it; asking again for an existing ID
    // does not count against it. In 3, 5, 8, 3, 5, 8, 9 the IDs made are 3, 5, 8, 9, still
    // ascending.
    bool madeAscending;
  };
  const std::vector<Case> cases = {
      {"ascending with repeats", {0, 1, 1, 2, 7, 7, 9, 0xFFFFFFFFu}, true},
      {"a second sorted pass", {3, 5, 8, 3, 5, 8, 9}, true},
      {"a new lowest ID", {3, 5, 8, 1, 3, 5, 8, 9}, false},
      {"a gap filled later", {1, 10, 20, 5, 15, 25}, false},
      {"descending", {9, 8, 7, 3, 0}, false},
      {"steps back to the last", {4, 6, 6, 4, 5, 6, 7}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CChannelStore store;
    CChannelStore other;
    ChannelCursor a, b, foreign;
    // Leaves the foreign cursor at entry 4 of the other store, so that using it on this store
    // could return an entry that does not belong here.
    ASSERT_TRUE(other.FindOrCreateChannel(4, &foreign));
    std::map<uint32_t, ChannelEntry*> first;
    for (uint32_t id : c.asks) {
      // Before it is made, FindChannel must not find it (nor a neighbour).
      if (first.count(id) == 0) {
        EXPECT_EQ(store.FindChannel(id), nullptr);
      }
      // Two readers' cursors and the store's own, taken in turn, as when
      // two lists are read at once; a cursor of another store is ignored.
      const size_t turn = first.size() % 4;
      // The turn follows the number of distinct IDs so far, not the number of asks. For 0, 1, 1, 2
      // the sizes are 0, 1, 2, 2, which gives the store's own cursor, a, b and b again.
      ChannelCursor* cursor = turn == 0 ? nullptr : turn == 1 ? &a : turn == 2 ? &b : &foreign;
      ChannelEntryPtr e = store.FindOrCreateChannel(id, cursor);
      ASSERT_TRUE(e);
      EXPECT_EQ(e->channelId, id);
      // For a repeated ID emplace leaves the first pointer in place, so the next line checks that
      // the entry is still the very object made at first.
      auto it = first.emplace(id, e.get()).first;
      EXPECT_EQ(it->second, e.get());
      EXPECT_EQ(store.FindChannel(id).get(), e.get());
    }
    std::lock_guard<plat::CriticalSection> g(store.Lock());
    ASSERT_EQ(store.Channels().size(), first.size());
    auto want = first.begin();
    for (const auto& [id, e] : store.Channels()) {
      EXPECT_EQ(id, want->first);
      EXPECT_EQ(e.get(), want->second);
      ++want;
    }
    const auto* inOrder = store.ChannelsInIdOrder();
    // A null result is the expected answer once an ID was made below an earlier one; the walk
    // through Channels() above must be in order either way.
    ASSERT_EQ(inOrder != nullptr, c.madeAscending);
    if (inOrder) {
      ASSERT_EQ(inOrder->size(), first.size());
      size_t i = 0;
      for (const auto& [id, e] : first) EXPECT_EQ((*inOrder)[i++].get(), e);
    }
  }
}

// Noting an ID twice counts it once, and 0 is an ID like any other. Clearing one set must leave
// the other as it was.
TEST(ChannelStore, ChannelSetsNoteAndClear) {
  CChannelStore store;
  store.NoteFixedChannel(1);
  store.NoteFixedChannel(1);
  store.NoteFrequentChannel(2);
  store.NoteFrequentChannel(0);
  EXPECT_EQ(store.FixedChannelCount(), 1u);
  EXPECT_EQ(store.FrequentChannelCount(), 2u);
  EXPECT_TRUE(store.IsFrequentChannel(0));
  store.ClearFrequentChannels();
  EXPECT_EQ(store.FrequentChannelCount(), 0u);
  EXPECT_EQ(store.FixedChannelCount(), 1u);
  store.ClearFixedChannels();
  EXPECT_EQ(store.FixedChannelCount(), 0u);
}

TEST(ChannelStore, EventsAreAutoResetAndStartUnsignalled) {
  CChannelStore store;
  plat::Handle ev[3] = {store.Ready().Fixed(), store.Ready().TimeVary(), store.Ready().Frequent()};
  for (auto& h : ev) {
    ASSERT_TRUE(h.IsValid());
    EXPECT_EQ(plat::WaitForSingleObject(h, 0), plat::WAIT_TIMEOUT);
  }
  store.Ready().SignalFixed();
  store.Ready().SignalTimeVary();
  // Two of the three events are set, so waiting for all must time out without consuming those two.
  // If it reset them, the same wait after SignalFrequent would time out as well.
  EXPECT_EQ(plat::WaitForMultipleObjects(3, ev, true, 0), plat::WAIT_TIMEOUT);
  store.Ready().SignalFrequent();
  EXPECT_EQ(plat::WaitForMultipleObjects(3, ev, true, 0), plat::WAIT_OBJECT_0);
  // Consumed: a second wait times out.
  EXPECT_EQ(plat::WaitForSingleObject(ev[0], 0), plat::WAIT_TIMEOUT);
}

TEST(ChannelStore, ShutdownWakesWaiterAndClosesEventsWithoutTheLock) {
  CChannelStore store;
  store.NoteFrequentChannel(3);
  store.FindOrCreateChannel(3);
  plat::Handle fixed = store.Ready().Fixed();
  uint32_t result = 0;
  // The wait may begin before or after Shutdown runs; WAIT_OBJECT_0 is expected in both orders.
  // The result is read after the join, so it needs no lock.
  std::thread waiter([&] { result = plat::WaitForSingleObject(fixed, plat::INFINITE); });
  {
    // A composition holds the lock on another thread meanwhile, for at most
    // 10 s: Shutdown must not wait for it.
    std::mutex mu;
    std::condition_variable cv;
    bool held = false, done = false, gaveUp = false;
    std::thread holder([&] {
      // The store lock is taken before held is set, so once the main thread sees held, Shutdown is
      // sure to run against a taken lock.
      std::lock_guard<plat::CriticalSection> g(store.Lock());
      std::unique_lock<std::mutex> lk(mu);
      held = true;
      cv.notify_all();
      // Waiting gives up mu but keeps the store lock. If Shutdown needed that lock, done could not
      // be set in time, and after 10 s gaveUp would turn true instead of the test hanging.
      gaveUp = !cv.wait_for(lk, std::chrono::seconds(10), [&] { return done; });
    });
    {
      std::unique_lock<std::mutex> lk(mu);
      // The predicate covers the case where the holder has notified before this wait begins.
      cv.wait(lk, [&] { return held; });
    }
    store.Shutdown();
    {
      std::lock_guard<std::mutex> lk(mu);
      done = true;
      cv.notify_all();
    }
    holder.join();
    EXPECT_FALSE(gaveUp);
  }
  waiter.join();
  EXPECT_EQ(result, plat::WAIT_OBJECT_0);
  EXPECT_TRUE(store.IsStopped());
  EXPECT_FALSE(store.Ready().Fixed().IsValid());
  EXPECT_FALSE(store.Ready().TimeVary().IsValid());
  EXPECT_FALSE(store.Ready().Frequent().IsValid());
  EXPECT_EQ(store.FrequentChannelCount(), 1u);  // emptied after the join
  EXPECT_NE(store.FindChannel(3), nullptr);     // entries stay
  store.Ready().SignalFixed();                  // harmless after shutdown
}

TEST(ChannelStore, RenewAfterShutdownGivesFreshEvents) {
  CChannelStore store;
  store.Shutdown();
  // Renew must undo the stop and make events that can be waited on again, starting unsignalled as
  // in a new store.
  ASSERT_TRUE(store.Renew());
  EXPECT_FALSE(store.IsStopped());
  plat::Handle h = store.Ready().Frequent();
  ASSERT_TRUE(h.IsValid());
  EXPECT_EQ(plat::WaitForSingleObject(h, 0), plat::WAIT_TIMEOUT);
  store.Ready().SignalFrequent();
  EXPECT_EQ(plat::WaitForSingleObject(h, 0), plat::WAIT_OBJECT_0);
}

TEST(ChannelStore, FiguresAndViewerFields) {
  CChannelStore store;
  EXPECT_EQ(store.Figures().OnlineTotal(), 0u);
  EXPECT_EQ(store.Figures().ChannelCount(), 0u);
  EXPECT_EQ(store.Viewer().UsedSeconds(), 0);
  EXPECT_EQ(store.Viewer().RegionText(), "");
  ViewerRegion r;
  r.country = "CN";
  r.combined = "CN/North";
  store.Viewer().SetRegion(r);
  // A negative number of seconds is kept as given, neither clamped to 0 nor refused.
  store.Viewer().SetUsedSeconds(-5);
  EXPECT_EQ(store.Viewer().RegionText(), "CN/North");
  EXPECT_EQ(store.Viewer().Region().country, "CN");
  EXPECT_EQ(store.Viewer().UsedSeconds(), -5);
}

}  // namespace
