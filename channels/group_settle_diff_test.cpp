// The store's walk that settles the group selections makes the same changes
// to every group as the walk it replaced (channels/testing), on stores made
// in ascending ID order and out of it, with members turning invisible,
// selections already made, and entries whose ID field left their key.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

#include "channels/channel_store.h"
#include "channels/test_support.h"
#include "channels/testing/settle_reference.h"
#include "platform/testing/manual_clock.h"

namespace {

struct GroupState {
  uint32_t id;
  std::vector<uint32_t> members;
  std::optional<uint32_t> selected, publishAt;
  bool operator==(const GroupState&) const = default;
};

std::vector<GroupState> StateOf(CChannelStore& store) {
  std::lock_guard<plat::CriticalSection> hold(store.Lock());
  std::vector<GroupState> out;
  for (const auto& [id, g] : store.Groups()) {
    GroupState s{id, {}, g->selected, g->publishAt};
    for (const auto& m : g->members) s.members.push_back(m->channelId);
    out.push_back(s);
  }
  return out;
}

// The same store, made the same way each time it is called with `seed`.
void Make(CChannelStore& store, uint32_t seed, int round) {
  std::mt19937 rng(seed);
  const uint32_t count = 1 + rng() % 300;
  std::vector<uint32_t> ids;
  for (uint32_t i = 0; i < count; ++i) ids.push_back(i * 3 + rng() % 3);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  if (round % 2 == 1) std::shuffle(ids.begin(), ids.end(), rng);  // the map's walk
  const uint32_t groups = 1 + rng() % 6;
  for (uint32_t id : ids) {
    auto e = store.FindOrCreateChannel(id);
    ChannelRecord r;
    r.channelId = id;
    r.groupId = rng() % 4 == 0 ? 0 : 1 + rng() % groups;
    if (rng() % 8 != 0) r.name = "n";
    store.MergeFixedRecord(e, r);
    if (rng() % 3 != 0) store.NoteFrequentChannel(id);
  }
  // Selections made by a pass before, then some members turn invisible.
  if (rng() % 2 == 0) {
    std::lock_guard<plat::CriticalSection> hold(store.Lock());
    store.SettleGroupSelections();
  }
  for (uint32_t id : ids) {
    if (rng() % 6 == 0) {
      std::lock_guard<plat::CriticalSection> hold(store.Lock());
      auto e = store.FindChannel(id);
      if (rng() % 3 == 0) {
        e->channelId = rng() % 2 ? id + 1 : 100000 + id;  // the field leaves its key
      } else {
        e->name = "";
      }
    }
  }
}

TEST(GroupSettleDiff, SameChangesAsTheWalkItReplaced) {
  plat::UseManualClock(5000);
  for (int round = 0; round < 400; ++round) {
    plat::AdvanceManualClock(7);
    CChannelStore mine, theirs;
    Make(mine, 100 + round, round);
    Make(theirs, 100 + round, round);
    ASSERT_EQ(StateOf(mine), StateOf(theirs)) << round;
    {
      std::lock_guard<plat::CriticalSection> hold(mine.Lock());
      mine.SettleGroupSelections();
    }
    SettleGroupSelectionsByReference(theirs);
    ASSERT_EQ(StateOf(mine), StateOf(theirs)) << round;
  }
  plat::UseRealClock();
}

}  // namespace
