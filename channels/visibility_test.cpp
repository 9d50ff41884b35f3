/*
 * Checks when a channel is shown to a viewer. MakeChannel merges a fixed record and a time-varying
 * one, then notes the id as current, giving an entry that passes the name and currency conditions.
 * The tests then vary the viewer's used seconds and region, both held by the store, against the
 * entry's safe level and area rules.
 */
#include <gtest/gtest.h>

#include "channels/channel_store.h"
#include "channels/test_support.h"

namespace {

using kivtest::Base64;

// A named, current channel with optional area rules.
ChannelEntryPtr MakeChannel(CChannelStore& store, uint32_t id, const std::string& areaData,
                            bool blacklist, int64_t safeLevel = 0) {
  auto e = store.FindOrCreateChannel(id);
  ChannelRecord r;
  r.channelId = id;
  r.name = "ch";
  store.MergeFixedRecord(e, r);
  FrequentValues v;
  v.channelId = id;
  v.safeLevel = safeLevel;
  if (!areaData.empty()) v.areaListText = Base64(areaData);
  v.blacklist = blacklist;
  store.MergeFrequentRecord(e, r, v);
  store.NoteFrequentChannel(id);
  return e;
}

void SetRegion(CChannelStore& store, const std::string& combined) {
  ViewerRegion r;
  r.combined = combined;
  store.Viewer().SetRegion(r);
}

TEST(IsChannelVisible, RequiresCurrentNamedAndSafeLevel) {
  CChannelStore store;
  EXPECT_FALSE(store.IsChannelVisible(nullptr));
  auto e = MakeChannel(store, 5, "", true, 3600);
  store.Viewer().SetUsedSeconds(3599);
  EXPECT_FALSE(store.IsChannelVisible(e));
  store.Viewer().SetUsedSeconds(3600);
  EXPECT_TRUE(store.IsChannelVisible(e));

  // The entry keeps its name and safe level through this, so noting id 5 again shows it without
  // another merge.
  store.ClearFrequentChannels();  // no longer current
  EXPECT_FALSE(store.IsChannelVisible(e));
  store.NoteFrequentChannel(5);
  EXPECT_TRUE(store.IsChannelVisible(e));

  // Named only by the time-varying list: no name, never visible.
  auto unnamed = store.FindOrCreateChannel(6);
  store.NoteFrequentChannel(6);
  EXPECT_FALSE(store.IsChannelVisible(unnamed));

  // Negative used seconds against a zero safe level; huge safe level.
  auto zero = MakeChannel(store, 7, "", true, 0);
  // The comparison must be signed: as unsigned, -1 would exceed the safe level 0.
  store.Viewer().SetUsedSeconds(-1);
  EXPECT_FALSE(store.IsChannelVisible(zero));
  store.Viewer().SetUsedSeconds(0);
  EXPECT_TRUE(store.IsChannelVisible(zero));
  // The low 32 bits of 2^40 are zero, so a level cut to 32 bits would show the channel.
  auto huge = MakeChannel(store, 8, "", true, int64_t(1) << 40);
  store.Viewer().SetUsedSeconds(0x7FFFFFFF);
  EXPECT_FALSE(store.IsChannelVisible(huge));
}

// Commas join parts that must all match, semicolons separate alternative rules. A match blocks
// under a blacklist and admits otherwise: blacklisting guangdong,shenzhen spares
// CN/guangdong/dongguan, where shenzhen is missing.
TEST(IsAreaBlocked, Table) {
  struct Case {
    const char* data;
    bool blacklist;
    const char* region;
    bool blocked;
  } cases[] = {
      {"", true, "", false},    // no rules
      {";;", true, "", false},  // a rule set without rules
      {"beijing", false, "CN/North/beijing", false},
      {"beijing", false, "CN/South/guangdong", true},
      {"beijing", false, "", true},
      {"guangdong,shenzhen", true, "CN/guangdong/shenzhen", true},
      {"guangdong,shenzhen", true, "CN/guangdong/dongguan", false},
      {"guangdong,shenzhen", true, "", true},  // empty region blocks either kind
      {"x;North", true, "CN/North", true},     // second rule matches
      {",,", true, "CN", true},                // rule with no parts matches
      {",,", false, "CN", false},
      {"Beijing", true, "CN/beijing", false},  // case-sensitive
  };
  for (const auto& c : cases) {
    CChannelStore store;
    auto e = MakeChannel(store, 1, c.data, c.blacklist);
    SetRegion(store, c.region);
    EXPECT_EQ(store.IsAreaBlocked(e), c.blocked) << c.data << " / " << c.region;
    // The channel is named, current and at safe level 0, so the area rules alone decide.
    EXPECT_EQ(store.IsChannelVisible(e), !c.blocked) << c.data << " / " << c.region;
  }
}

}  // namespace
