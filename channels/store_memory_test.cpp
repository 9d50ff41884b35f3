// The store's own memory: reused from refresh to refresh, given back whole
// when the store goes, and kept while something outside still holds an entry.
// Run under ASan, these show that nothing is used after it is freed and
// nothing leaks; under TSan, that merges and holders stay apart.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "channels/channel_store.h"
#include "channels/list_parsers.h"
#include "channels/test_support.h"

namespace {

// Lists whose texts, schedules and area lists change length from round to
// round, as refreshes do.
std::string Fixed(int round, int channels) {
  std::string s = "<Channels>";
  for (int i = 1; i <= channels; ++i) {
    s += "<Channel><ID ID=\"" + std::to_string(i) + "\"/><Name>" +
         std::string(static_cast<size_t>(1 + (i * 7 + round * 13) % 60), 'n') +
         "</Name><Group ID=\"" + std::to_string((i + round) % 9) + "\"/><Comment>" +
         std::string(static_cast<size_t>((i + round) % 90), 'c') + "</Comment><URL>u" +
         std::to_string(i * round) + "</URL></Channel>";
  }
  return s + "</Channels>";
}

std::string TimeVary(int round, int channels) {
  std::string s = "<Channels>";
  for (int i = 1; i <= channels; ++i) {
    s += "<Channel ID=\"" + std::to_string(i) + "\">";
    for (int p = 0; p < (i + round) % 30; ++p)
      s += "<pro time=\"1\" duration=\"2\" name=\"" +
           std::string(static_cast<size_t>(1 + (p + round) % 25), 'p') + "\"/>";
    s += "</Channel>";
  }
  return s + "</Channels>";
}

std::string Frequent(int round, int channels) {
  std::string s = "<Channels>";
  for (int i = 1; i <= channels; ++i) {
    s += "<Channel ID=\"" + std::to_string(i) + "\"";
    if ((i + round) % 4 == 0)
      s += " Bl=\"" +
           kivtest::Base64("r" + std::to_string(round % 5) + ",x;" +
                           std::string(static_cast<size_t>(i % 40), 'a')) +
           "\"";
    s += "/>";
  }
  return s + "</Channels>";
}

TEST(StoreMemory, RefreshesReuseTheRoomOfThePreviousLists) {
  CChannelStore store;
  ListTaskFields task;
  const int channels = 400;
  size_t heldEarly = 0;
  for (int round = 0; round < 60; ++round) {
    store.ClearFixedChannels();
    ASSERT_TRUE(ParseFixedList(store, task, Fixed(round, channels).c_str()));
    ASSERT_TRUE(ParseTimeVaryList(store, task, TimeVary(round, channels).c_str()));
    ASSERT_TRUE(ParseFrequentList(store, task, Frequent(round, channels).c_str()));
    store.ClearFrequentChannels();
    if (round == 15) heldEarly = store.Arena().HeldBytes();
  }
  // Every length has come round by round 15; what the store holds after 45
  // more refreshes is what it needed then, give or take.
  EXPECT_LE(store.Arena().HeldBytes(), heldEarly + heldEarly / 4);
  auto e = store.FindChannel(7);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->name, std::string(static_cast<size_t>(1 + (7 * 7 + 59 * 13) % 60), 'n'));
  EXPECT_EQ(e->programmes.size(), static_cast<size_t>((7 + 59) % 30));
}

// An entry or group kept after its store is gone stays whole, and the
// store's memory goes with the last of them.
TEST(StoreMemory, EntryAndGroupKeptPastTheStore) {
  ChannelEntryPtr kept;
  ChannelGroupPtr group;
  {
    CChannelStore store;
    ListTaskFields task;
    ASSERT_TRUE(ParseFixedList(store, task, Fixed(1, 50).c_str()));
    ASSERT_TRUE(ParseTimeVaryList(store, task, TimeVary(1, 50).c_str()));
    ASSERT_TRUE(ParseFrequentList(store, task, Frequent(3, 50).c_str()));
    kept = store.FindChannel(5);
    group = store.FindOrCreateGroup(3);
  }
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->comment, std::string(6, 'c'));
  EXPECT_EQ(kept->programmes.size(), 6u);
  ASSERT_NE(kept->areaRules, nullptr);
  kept->name = std::string(300, 'x');  // its memory still works
  EXPECT_EQ(kept->name.size(), 300u);
  ASSERT_FALSE(group->members.empty());
  EXPECT_EQ(group->members[0]->groupId, 3u);
  kept.reset();
  group.reset();
}

// Holders read entries under the lock while merges on other threads replace
// their texts and schedules with longer and shorter ones.
TEST(StoreMemory, EntriesHeldWhileTheStoreMerges) {
  const int rounds = std::getenv("KIV_SANITIZED") ? 20 : 100;
  CChannelStore store;
  ListTaskFields fixedTask, varyTask;
  ASSERT_TRUE(ParseFixedList(store, fixedTask, Fixed(0, 60).c_str()));
  std::atomic<bool> done{false};
  std::thread fixed([&] {
    for (int r = 0; r < rounds; ++r) ParseFixedList(store, fixedTask, Fixed(r, 60).c_str());
  });
  std::thread vary([&] {
    for (int r = 0; r < rounds; ++r) ParseTimeVaryList(store, varyTask, TimeVary(r, 60).c_str());
    done = true;
  });
  std::vector<ChannelEntryPtr> held;
  for (uint32_t id = 1; id <= 60; ++id) held.push_back(store.FindChannel(id));
  size_t bytes = 0;
  while (!done.load()) {
    std::lock_guard<plat::CriticalSection> g(store.Lock());
    for (const ChannelEntryPtr& e : held) {
      bytes += std::string(e->name).size() + e->comment.size();
      for (const ProgrammeView& p : e->programmes) bytes += p.name.size();
    }
  }
  fixed.join();
  vary.join();
  EXPECT_GT(bytes, 0u);
}

}  // namespace
