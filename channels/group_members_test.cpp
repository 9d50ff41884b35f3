#include "channels/group_members.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "channels/channel_store.h"

namespace {

std::vector<uint32_t> Ids(const GroupMembers& m) {
  std::vector<uint32_t> ids;
  for (const ChannelEntryPtr& e : m) ids.push_back(e->channelId);
  return ids;
}

// Random appends and removals against a plain vector: the same members in the
// same order, the same member at every index (what a random pick reads), and
// membership answered alike, through every closing of holes.
TEST(GroupMembers, BehavesLikeAnOrderedVector) {
  CChannelStore store;
  auto group = store.FindOrCreateGroup(1);
  std::vector<ChannelEntryPtr> entries;
  for (uint32_t id = 0; id < 500; ++id) entries.push_back(store.FindOrCreateChannel(id));
  std::vector<uint32_t> model;
  std::mt19937 rng(3);
  GroupMembers& m = group->members;
  for (int step = 0; step < 20000; ++step) {
    const uint32_t id = rng() % 500;
    const bool in = std::find(model.begin(), model.end(), id) != model.end();
    ASSERT_EQ(m.Contains(entries[id].get()), in) << step;
    if (rng() % 3 != 0) {
      if (!in) {
        m.Append(entries[id]);
        model.push_back(id);
      }
    } else {
      EXPECT_EQ(m.Remove(entries[id].get()), in);
      std::erase(model, id);
    }
    ASSERT_EQ(m.size(), model.size());
    if (step % 97 == 0) {
      ASSERT_EQ(Ids(m), model) << step;
      for (size_t i = 0; i < model.size(); ++i) ASSERT_EQ(m[i]->channelId, model[i]) << step;
    }
    if (step % 5000 == 4999) {
      m.clear();
      model.clear();
    }
  }
  ASSERT_EQ(Ids(m), model);
}

// An entry put into a second group is found there by scanning, and leaving
// either group keeps the other's membership right.
TEST(GroupMembers, EntryInTwoGroups) {
  CChannelStore store;
  auto a = store.FindOrCreateGroup(1);
  auto b = store.FindOrCreateGroup(2);
  auto e = store.FindOrCreateChannel(5);
  auto f = store.FindOrCreateChannel(6);
  a->members.Append(e);
  b->members.Append(f);
  b->members.Append(e);
  EXPECT_TRUE(a->members.Contains(e.get()));
  EXPECT_TRUE(b->members.Contains(e.get()));
  EXPECT_EQ(b->members.Unindexed(), 1u);
  EXPECT_TRUE(a->members.Remove(e.get()));
  EXPECT_FALSE(a->members.Contains(e.get()));
  EXPECT_TRUE(b->members.Contains(e.get()));
  EXPECT_TRUE(b->members.Remove(e.get()));
  EXPECT_EQ(Ids(b->members), std::vector<uint32_t>{6});
  EXPECT_EQ(b->members.Unindexed(), 0u);
  a->members.Append(e);  // indexed again
  EXPECT_TRUE(a->members.Contains(e.get()));
}

}  // namespace
