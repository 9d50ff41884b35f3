// Parsers on several workers and a composer-like pass at the same time, as
// the task queue runs them. Run under TSan this shows that every merge stays
// apart from the readers that hold the store lock.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "channels/list_parsers.h"
#include "channels/test_support.h"
#include "platform/thread.h"

namespace {

// Every round renames all 40 channels and moves each to the next of the groups 0 to 4: channel 1
// is in group 1 in round 0 and in group 0 in round 4. Each merge thus changes group membership
// while the reader is at work.
std::string FixedList(int round) {
  std::string s = "<Channels expCyc=\"600\">";
  for (int i = 1; i <= 40; ++i) {
    s += "<Channel><ID ID=\"" + std::to_string(i) + "\"/><Name>n" + std::to_string(round) +
         "</Name><Group ID=\"" + std::to_string((i + round) % 5) +
         "\"/><Comment>c</Comment></Channel>";
  }
  return s + "</Channels>";
}

// A channel has 0 to 3 programmes and the number changes each round: channel 3 has three in round
// 0 and none in round 1. All are named "p", so the reader can tell a whole item from a damaged
// one.
std::string TimeVaryList(int round) {
  std::string s = "<Channels>";
  for (int i = 1; i <= 40; ++i) {
    s += "<Channel ID=\"" + std::to_string(i) + "\">";
    for (int p = 0; p < (i + round) % 4; ++p) s += "<pro time=\"1\" duration=\"2\" name=\"p\"/>";
    s += "</Channel>";
  }
  return s + "</Channels>";
}

// Every third channel carries a Bl value that cycles through three texts with the rounds, so that
// it is replaced as well as set.
std::string FrequentList(int round) {
  std::string s = "<Channels fixedTimeStamp=\"" + std::to_string(round) + "\" ON=\"3\" CN=\"40\">";
  for (int i = 1; i <= 40; ++i) {
    s += "<Channel ID=\"" + std::to_string(i) + "\" SQ=\"" + std::to_string(round) + "\"";
    if (i % 3 == 0) s += " Bl=\"" + kivtest::Base64("x" + std::to_string(round % 3)) + "\"";
    s += "><Name>f" + std::to_string(i) + "</Name></Channel>";
  }
  return s + "</Channels>";
}

TEST(ChannelStoreConcurrency, ParsersAndResolutionOverlap) {
  // The variable's presence alone matters, not its value; the rounds are cut because sanitizers
  // slow each one down.
  const int rounds = std::getenv("KIV_SANITIZED") ? 30 : 200;
  CChannelStore store;
  ListTaskFields fixedTask, varyTask, freqTask;
  ViewerRegion region;
  region.combined = "CN/x1";
  store.Viewer().SetRegion(region);
  // Atomic because three parser threads may set it; it is checked once they are joined.
  std::atomic<bool> failed{false};

  std::thread fixed([&] {
    for (int r = 0; r < rounds; ++r) {
      store.ClearFixedChannels();
      if (!ParseFixedList(store, fixedTask, FixedList(r).c_str())) failed = true;
    }
  });
  std::thread vary([&] {
    for (int r = 0; r < rounds; ++r) {
      if (!ParseTimeVaryList(store, varyTask, TimeVaryList(r).c_str())) failed = true;
    }
  });
  std::thread frequent([&] {
    for (int r = 0; r < rounds; ++r) {
      if (!ParseFrequentList(store, freqTask, FrequentList(r).c_str())) failed = true;
      store.Ready().SignalFrequent();
    }
  });

  size_t published = 0;
  for (int r = 0; r < rounds; ++r) {
    // Held for the whole round, so that the walk, the resolving, the group dump and the clearing
    // see no merge in between.
    std::lock_guard<plat::CriticalSection> g(store.Lock());
    for (const auto& [id, e] : store.Channels()) {
      if (auto p = store.ResolvePublishedChannel(e)) {
        ++published;
        EXPECT_FALSE(p->name.empty());
        for (const auto& item : p->programmes) EXPECT_EQ(item.name, "p");
      }
    }
    store.DumpGroups();
    store.ClearFrequentChannels();
  }
  fixed.join();
  vary.join();
  frequent.join();
  EXPECT_FALSE(failed.load());
  // All three lists name the IDs 1 to 40, so the count is the same however the threads
  // interleaved.
  EXPECT_EQ(store.ChannelCountInMap(), 40u);
  (void)published;
}

}  // namespace

namespace {

TEST(ChannelStoreConcurrency, ShutdownWhileWorkersSignalAndWait) {
  CChannelStore store;
  std::atomic<bool> done{false};
  std::thread signaller([&] {
    // Keeps signalling until it sees the stop, so signals and notes can fall before, during and
    // just after Shutdown.
    while (!store.IsStopped()) {
      store.Ready().SignalFixed();
      store.Ready().SignalTimeVary();
      store.Ready().SignalFrequent();
      store.NoteFrequentChannel(1);
    }
    done = true;
  });
  std::thread waiter([&] {
    for (;;) {
      // The handles are fetched anew on each pass, since Shutdown makes them invalid. The 50 ms
      // limit lets the loop look at IsStopped even when no full set of signals arrives.
      plat::Handle all[3] = {store.Ready().Fixed(), store.Ready().TimeVary(),
                             store.Ready().Frequent()};
      if (plat::WaitForMultipleObjects(3, all, true, 50) == plat::WAIT_FAILED) break;
      if (store.IsStopped()) break;
    }
  });
  plat::Sleep(20);
  store.Shutdown();
  signaller.join();
  waiter.join();
  EXPECT_TRUE(done.load());
  EXPECT_TRUE(store.IsStopped());
}

}  // namespace
