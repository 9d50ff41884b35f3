#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "channels/channel_store.h"
#include "channels/test_support.h"
#include "platform/testing/manual_clock.h"

namespace {

// Channel `id` in group `gid`, named and current unless told otherwise.
ChannelEntryPtr AddChannel(CChannelStore& store, uint32_t id, uint32_t gid, bool current = true,
                           const char* name = "ch") {
  auto e = store.FindOrCreateChannel(id);
  ChannelRecord r;
  r.channelId = id;
  r.groupId = gid;
  r.name = name;
  r.index = "i" + std::to_string(id);
  store.MergeFixedRecord(e, r);
  if (current) store.NoteFrequentChannel(id);
  return e;
}

// One pass as the composer makes it: the selections settled, then every
// entry in ascending ID order.
std::vector<uint32_t> Publish(CChannelStore& store) {
  std::vector<uint32_t> out;
  std::lock_guard<plat::CriticalSection> g(store.Lock());
  store.SettleGroupSelections();
  for (const auto& [id, e] : store.Channels()) {
    if (auto p = store.ResolvePublishedChannel(e)) out.push_back(p->channelId);
  }
  return out;
}

std::vector<uint32_t> Members(const ChannelGroupPtr& g) {
  std::vector<uint32_t> ids;
  for (const auto& m : g->members) ids.push_back(m->channelId);
  return ids;
}

TEST(ChannelGroups, FindOrCreateGroupAndMembership) {
  CChannelStore store;
  EXPECT_EQ(store.FindOrCreateGroup(0), nullptr);
  auto g = store.FindOrCreateGroup(4);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->groupId, 0u);
  EXPECT_EQ(store.FindOrCreateGroup(4), g);
  auto a = AddChannel(store, 1, 0);
  auto b = AddChannel(store, 2, 0);
  a->groupId = 4;
  b->groupId = 4;
  EXPECT_TRUE(store.AddMember(g.get(), nullptr));
  EXPECT_TRUE(store.AddMember(g.get(), a));
  EXPECT_TRUE(store.AddMember(g.get(), b));
  EXPECT_TRUE(store.AddMember(g.get(), a));
  EXPECT_EQ(Members(g), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(g->groupId, 4u);
  g->selected = 2;
  store.RemoveMember(g.get(), 3);  // no such member
  EXPECT_EQ(g->selected, 2u);
  store.RemoveMember(g.get(), 1);
  EXPECT_EQ(g->selected, 2u);
  store.RemoveMember(g.get(), 2);
  EXPECT_FALSE(g->selected.has_value());
  EXPECT_TRUE(g->members.empty());
}

TEST(ChannelGroups, UngroupedChannelsPublishedWhenVisible) {
  CChannelStore store;
  AddChannel(store, 3, 0);
  AddChannel(store, 1, 0);
  AddChannel(store, 2, 0, /*current=*/false);
  AddChannel(store, 4, 0, true, "");
  EXPECT_EQ(Publish(store), (std::vector<uint32_t>{1, 3}));
  EXPECT_EQ(store.ResolvePublishedChannel(nullptr), nullptr);
}

TEST(ChannelGroups, OneMemberPublishedOnceAndSelectionKept) {
  // The pick is seeded with the tick count: step the clock so that both
  // members get picked in some round.
  plat::UseManualClock(1000);
  std::set<uint32_t> seen;
  for (int round = 0; round < 20; ++round) {
    plat::AdvanceManualClock(1);
    CChannelStore store;
    AddChannel(store, 11, 7);
    AddChannel(store, 12, 7);
    AddChannel(store, 20, 0);
    std::vector<uint32_t> first = Publish(store);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[1], 20u);
    const uint32_t chosen = first[0];
    EXPECT_TRUE(chosen == 11 || chosen == 12);
    auto g = store.FindOrCreateGroup(7);
    EXPECT_EQ(g->selected, chosen);
    EXPECT_EQ(Members(g), (std::vector<uint32_t>{11, 12}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Publish(store), first);  // selection stays
    seen.insert(chosen);
  }
  plat::UseRealClock();
  EXPECT_EQ(seen.size(), 2u);
}

TEST(ChannelGroups, InvisibleSelectionIsDroppedAndReplaced) {
  CChannelStore store;
  AddChannel(store, 11, 7);
  AddChannel(store, 12, 7);
  AddChannel(store, 13, 7);
  auto g = store.FindOrCreateGroup(7);
  g->selected = 12;
  store.ClearFrequentChannels();
  store.NoteFrequentChannel(11);
  store.NoteFrequentChannel(13);
  // 12 is found invisible, removed and 11 or 13 picked, and the pick is
  // published in this same pass, whichever it is.
  std::vector<uint32_t> out = Publish(store);
  EXPECT_EQ(std::count(g->members.begin(), g->members.end(), store.FindChannel(12)), 0);
  ASSERT_TRUE(g->selected == 11 || g->selected == 13);
  EXPECT_EQ(out, std::vector<uint32_t>{*g->selected});
  EXPECT_EQ(Publish(store), std::vector<uint32_t>{*g->selected});
}

// A group whose selection turns invisible when every other member has been
// passed already: the new pick is still published in the same pass.
TEST(ChannelGroups, NewPickAmongPassedMembersIsPublished) {
  plat::UseManualClock(5000);
  for (int round = 0; round < 20; ++round) {
    plat::AdvanceManualClock(1);
    CChannelStore store;
    AddChannel(store, 11, 7);
    AddChannel(store, 12, 7);
    AddChannel(store, 13, 7, /*current=*/false);
    auto g = store.FindOrCreateGroup(7);
    g->selected = 13;
    std::vector<uint32_t> out = Publish(store);
    ASSERT_EQ(out.size(), 1u) << round;
    EXPECT_TRUE(out[0] == 11 || out[0] == 12);
    EXPECT_EQ(g->selected, out[0]);
  }
  plat::UseRealClock();
}

// The selection takes the place of the group's first visible entry, with the
// selections settled first or made during the pass, and keeps it while that
// entry stays visible; once that entry is gone the selection's own place is
// next.
TEST(ChannelGroups, SelectionTakesThePlaceOfTheFirstVisibleEntry) {
  plat::UseManualClock(7000);
  std::set<uint32_t> seen;
  for (int round = 0; round < 64 && seen.size() < 2; ++round) {
    plat::AdvanceManualClock(1);
    for (bool settled : {true, false}) {
      CChannelStore store;
      AddChannel(store, 1, 7);
      AddChannel(store, 2, 0);
      AddChannel(store, 3, 7);
      std::vector<uint32_t> out;
      if (settled) {
        out = Publish(store);
      } else {
        std::lock_guard<plat::CriticalSection> g(store.Lock());
        for (const auto& [id, e] : store.Channels()) {
          if (auto p = store.ResolvePublishedChannel(e)) out.push_back(p->channelId);
        }
      }
      auto g = store.FindOrCreateGroup(7);
      ASSERT_TRUE(g->selected.has_value());
      const uint32_t picked = *g->selected;
      seen.insert(picked);
      EXPECT_EQ(out, (std::vector<uint32_t>{picked, 2})) << settled;
      EXPECT_EQ(Publish(store), out);
      // 1 no longer current: 3, the pick or the new one, at its own place.
      store.ClearFrequentChannels();
      store.NoteFrequentChannel(2);
      store.NoteFrequentChannel(3);
      EXPECT_EQ(Publish(store), (std::vector<uint32_t>{2, 3}));
    }
  }
  plat::UseRealClock();
  EXPECT_EQ(seen, (std::set<uint32_t>{1, 3}));
}

// A "Channel" without an ID has channel ID 0 and can be a group's selection
// like any other member; the group still publishes one member only.
TEST(ChannelGroups, ChannelZeroAsTheSelection) {
  plat::UseManualClock(9000);
  std::set<uint32_t> seen;
  for (int round = 0; round < 64; ++round) {
    plat::AdvanceManualClock(1);
    CChannelStore store;
    AddChannel(store, 0, 7);
    AddChannel(store, 3, 7, /*current=*/false);  // leaves the group between 0 and 5
    AddChannel(store, 5, 7);
    std::vector<uint32_t> first = Publish(store);
    ASSERT_EQ(first.size(), 1u) << round;
    auto g = store.FindOrCreateGroup(7);
    EXPECT_EQ(g->selected, first[0]);
    EXPECT_EQ(Publish(store), first);  // the selection stays, 0 included
    seen.insert(first[0]);
  }
  plat::UseRealClock();
  EXPECT_EQ(seen, (std::set<uint32_t>{0, 5}));
}

TEST(ChannelGroups, AllMembersInvisibleEmptiesGroupUntilFixedListAddsThemBack) {
  CChannelStore store;
  AddChannel(store, 11, 7, false);
  AddChannel(store, 12, 7, false);
  EXPECT_TRUE(Publish(store).empty());
  auto g = store.FindOrCreateGroup(7);
  EXPECT_TRUE(g->members.empty());
  EXPECT_FALSE(g->selected.has_value());
  // Current again, but not members: still not published.
  store.NoteFrequentChannel(11);
  store.NoteFrequentChannel(12);
  EXPECT_TRUE(Publish(store).empty());
  // A fixed list puts 12 back.
  AddChannel(store, 12, 7);
  EXPECT_EQ(Publish(store), std::vector<uint32_t>{12});
}

TEST(ChannelGroups, PickVisibleMemberDropsInvisiblePicks) {
  CChannelStore store;
  for (uint32_t id = 1; id <= 6; ++id) AddChannel(store, id, 3, id == 5);
  auto g = store.FindOrCreateGroup(3);
  auto picked = store.PickVisibleMember(g.get());
  ASSERT_NE(picked, nullptr);
  EXPECT_EQ(picked->channelId, 5u);
  EXPECT_EQ(g->selected, 5u);
  // Members picked before 5 were dropped; the order of the rest is kept.
  auto m = Members(g);
  EXPECT_TRUE(std::is_sorted(m.begin(), m.end()));
  EXPECT_NE(std::find(m.begin(), m.end(), 5u), m.end());
  // With a selection, no new pick.
  EXPECT_EQ(store.PickRandomMember(g.get()), nullptr);
  g->selected.reset();
  g->members.clear();
  EXPECT_EQ(store.PickVisibleMember(g.get()), nullptr);
  EXPECT_EQ(store.PickRandomMember(nullptr), nullptr);
}

// Membership through the group's index: no entry twice, removals keep the
// order of the rest, removing a non-member changes nothing, and a change made
// to the member list directly is still seen.
TEST(ChannelGroups, MembershipChangesKeepOrderAndNoDuplicates) {
  CChannelStore store;
  std::vector<uint32_t> expected;
  for (uint32_t id = 1; id <= 2000; ++id) {
    AddChannel(store, id, 4);
    expected.push_back(id);
  }
  auto g = store.FindOrCreateGroup(4);
  for (uint32_t id = 1; id <= 2000; id += 3) store.AddMember(g.get(), store.FindChannel(id));
  EXPECT_EQ(Members(g), expected);
  for (uint32_t id = 2; id <= 2000; id += 2) store.RemoveMember(g.get(), id);
  std::erase_if(expected, [](uint32_t id) { return id % 2 == 0; });
  EXPECT_EQ(Members(g), expected);
  store.RemoveMember(g.get(), 2);     // no longer a member
  store.RemoveMember(g.get(), 9999);  // no such channel
  EXPECT_EQ(Members(g), expected);
  // An entry whose ID field no longer matches its key is found by the field.
  auto odd = store.FindChannel(3);
  odd->channelId = 70000;
  store.RemoveMember(g.get(), 70000);
  std::erase(expected, 3u);
  EXPECT_EQ(Members(g), expected);
  odd->channelId = 3;
  g->members.clear();
  EXPECT_TRUE(store.AddMember(g.get(), store.FindChannel(5)));
  EXPECT_TRUE(store.AddMember(g.get(), store.FindChannel(5)));
  EXPECT_EQ(Members(g), std::vector<uint32_t>{5});
}

TEST(DumpGroups, MarksTheSelection) {
  kivtest::LogCapture log;
  CChannelStore store;
  store.DumpGroups();  // no groups: nothing
  EXPECT_TRUE(log.Read("channel_group").empty());
  AddChannel(store, 11, 7);
  AddChannel(store, 12, 7);
  AddChannel(store, 30, 9);
  auto g7 = store.FindOrCreateGroup(7);
  g7->selected = 12;
  store.DumpGroups();
  std::vector<std::string> expect = {
      "**************************",
      "---------------------",
      "groupid=7,ID=11,Name=ch,index=i11,-",
      "groupid=7,ID=12,Name=ch,index=i12,{\xd1\xa1\xd6\xd0}",
      "---------------------",
      "groupid=9,ID=30,Name=ch,index=i30,-",
  };
  EXPECT_EQ(log.Lines("channel_group"), expect);
  // A selection of channel 0 is marked like any other.
  AddChannel(store, 0, 9);
  store.FindOrCreateGroup(9)->selected = 0;
  store.DumpGroups();
  std::vector<std::string> lines = log.Lines("channel_group");
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "groupid=9,ID=30,Name=ch,index=i30,-");
  EXPECT_EQ(lines.back(), "groupid=9,ID=0,Name=ch,index=i0,{\xd1\xa1\xd6\xd0}");
}

}  // namespace
