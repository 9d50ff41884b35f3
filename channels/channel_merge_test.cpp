#include <gtest/gtest.h>

#include <optional>

#include "channels/channel_store.h"
#include "channels/test_support.h"

namespace {

using kivtest::Base64;

// Gives every descriptive field a value that is neither zero nor empty, so that a later merge
// which clears or keeps it can be told apart. The group is left at its default; tests that need
// one set it themselves.
ChannelRecord FullRecord(uint32_t id) {
  ChannelRecord r;
  r.channelId = id;
  r.dbId = 7;
  r.backupId = 8;
  r.safeLevel = 999;  // never taken from a fixed record
  r.name = "CCTV";
  r.genreName = "news";
  r.genreId = 3;
  r.genreId2 = 4;
  r.genreId3 = 5;
  r.genreId4 = 6;
  r.genreIdList = "3,4";
  r.subGenreName = "sub";
  r.subGenreId = "9";
  r.sortKey = "01";
  r.publisherName = "pub";
  r.publisherHomepage = "http://p";
  r.comment = "comment";
  r.index = "idx";
  r.url = "pplive://x";
  r.mediaType = "wmv";
  r.playerType = "1";
  r.bitRate = 400;
  r.contentTime = 3600;
  r.autoFavourite = 1;
  r.displayLanguage = "zh";
  r.chat = "c";
  r.icon = "i.png";
  return r;
}

// Looks the group up in the map instead of calling FindOrCreateGroup, so that asking about a group
// does not create it. An unknown group gives an empty list; otherwise the IDs come in the order
// the members joined.
std::vector<uint32_t> MemberIds(CChannelStore& store, uint32_t groupId) {
  std::vector<uint32_t> ids;
  std::lock_guard<plat::CriticalSection> g(store.Lock());
  auto it = store.Groups().find(groupId);
  if (it == store.Groups().end()) return ids;
  for (const auto& m : it->second->members) ids.push_back(m->channelId);
  return ids;
}

TEST(MergeFixedRecord, ReplacesWholeDescriptionButKeepsFrequentFields) {
  CChannelStore store;
  auto e = store.FindOrCreateChannel(10);
  FrequentValues v;
  v.channelId = 10;
  v.sourceQuality = 3;
  v.netQuality = 4;
  v.onlineNumber = 12.5f;
  v.safeLevel = 3600;
  v.areaListText = Base64("a");
  store.MergeFrequentRecord(e, ChannelRecord(), v);
  store.ReplaceProgrammes(e, {{60, 1, "news"}});

  store.MergeFixedRecord(e, FullRecord(10));
  EXPECT_EQ(e->name, "CCTV");
  EXPECT_EQ(e->comment, "comment");
  EXPECT_EQ(e->backupId, 8u);
  EXPECT_EQ(e->safeLevel, 3600);

  // A later fixed list without "Comment" and "Pub" clears them.
  ChannelRecord r = FullRecord(10);
  r.comment.clear();
  r.publisherName.clear();
  r.genreId2 = 0;
  store.MergeFixedRecord(e, r);
  EXPECT_EQ(e->comment, "");
  EXPECT_EQ(e->publisherName, "");
  EXPECT_EQ(e->genreId2, 0u);
  EXPECT_EQ(e->name, "CCTV");
  // Left alone: safe level, programmes, figures, area fields.
  EXPECT_EQ(e->safeLevel, 3600);
  ASSERT_EQ(e->programmes.size(), 1u);
  EXPECT_EQ(e->sourceQuality, 3);
  EXPECT_EQ(e->netQuality, 4);
  EXPECT_FLOAT_EQ(e->onlineNumber, 12.5f);
  ASSERT_NE(e->areaRules, nullptr);
  EXPECT_EQ(e->AreaListText(), Base64("a"));
}

TEST(MergeFixedRecord, GroupMoves) {
  struct Case {
    uint32_t from, to;
    std::vector<uint32_t> inFrom, inTo;
  } cases[] = {
      {7, 9, {}, {11}},
      {7, 0, {}, {}},
      {7, 7, {11}, {11}},
      {0, 9, {}, {11}},
  };
  for (const auto& c : cases) {
    CChannelStore store;
    auto other = store.FindOrCreateChannel(12);
    ChannelRecord ro;
    ro.channelId = 12;
    ro.groupId = c.from ? c.from : 5;
    store.MergeFixedRecord(other, ro);

    auto e = store.FindOrCreateChannel(11);
    ChannelRecord r;
    r.channelId = 11;
    r.groupId = c.from;
    store.MergeFixedRecord(e, r);
    if (c.from) {
      auto g = store.FindOrCreateGroup(c.from);
      g->selected = 11;
    }
    r.groupId = c.to;
    store.MergeFixedRecord(e, r);
    EXPECT_EQ(e->groupId, c.to);
    if (c.from) {
      std::vector<uint32_t> expectFrom = {12};
      for (auto id : c.inFrom) expectFrom.push_back(id);
      EXPECT_EQ(MemberIds(store, c.from), expectFrom) << c.from << "->" << c.to;
      auto g = store.FindOrCreateGroup(c.from);
      EXPECT_EQ(g->selected, c.from == c.to ? std::optional<uint32_t>(11) : std::nullopt)
          << c.from << "->" << c.to;
    }
    if (c.to && c.to != c.from) {
      EXPECT_EQ(MemberIds(store, c.to), c.inTo);
    }
    if (c.to == 0) {
      std::lock_guard<plat::CriticalSection> g(store.Lock());
      EXPECT_EQ(store.Groups().count(0), 0u);  // group 0 is never created
    }
  }
}

TEST(MergeFixedRecord, AddMemberRejoinsAfterRemovalAndGroupTakesMemberId) {
  CChannelStore store;
  auto e = store.FindOrCreateChannel(11);
  ChannelRecord r;
  r.channelId = 11;
  r.groupId = 5;
  store.MergeFixedRecord(e, r);
  auto g = store.FindOrCreateGroup(5);
  EXPECT_EQ(g->groupId, 5u);
  store.RemoveMember(g.get(), 11);
  EXPECT_TRUE(g->members.empty());
  store.MergeFixedRecord(e, r);  // same group again: joins again
  EXPECT_EQ(MemberIds(store, 5), std::vector<uint32_t>{11});
  store.MergeFixedRecord(e, r);  // no duplicate
  EXPECT_EQ(MemberIds(store, 5), std::vector<uint32_t>{11});
}

TEST(ReplaceProgrammes, ReplacesNotExtends) {
  CChannelStore store;
  auto e = store.FindOrCreateChannel(1);
  store.ReplaceProgrammes(e, {{1, 2, "a"}, {3, 4, "b"}});
  store.ReplaceProgrammes(e, {{5, 6, "c"}});
  ASSERT_EQ(e->programmes.size(), 1u);
  EXPECT_EQ(e->programmes[0].name, "c");
  EXPECT_EQ(e->programmes[0].duration, 5);
  EXPECT_EQ(e->programmes[0].time, 6);
  store.ReplaceProgrammes(e, {});
  EXPECT_TRUE(e->programmes.empty());
  store.ReplaceProgrammes(nullptr, {{1, 1, "x"}});  // null entry: nothing
}

TEST(MergeFrequentRecord, OverlaysOnlyNonEmptyFields) {
  CChannelStore store;
  auto e = store.FindOrCreateChannel(10);
  store.MergeFixedRecord(e, FullRecord(10));
  ChannelRecord r;   // no child elements except a new name and bit rate
  r.channelId = 99;  // ignored: the ID comes from the values
  r.groupId = 42;    // ignored
  r.safeLevel = 77;  // ignored
  r.name = "new";
  r.bitRate = 800;
  FrequentValues v;
  v.channelId = 10;
  store.MergeFrequentRecord(e, r, v);
  EXPECT_EQ(e->channelId, 10u);
  EXPECT_EQ(e->groupId, 0u);
  EXPECT_EQ(e->name, "new");
  EXPECT_EQ(e->bitRate, 800);
  EXPECT_EQ(e->comment, "comment");  // absent: kept
  EXPECT_EQ(e->genreId4, 6u);
  EXPECT_EQ(e->publisherHomepage, "http://p");
  EXPECT_EQ(e->safeLevel, 0);  // absent SafeLevel sets 0
  std::lock_guard<plat::CriticalSection> g(store.Lock());
  EXPECT_TRUE(store.Groups().empty());
}

TEST(MergeFrequentRecord, FiguresAndSafeLevelAlwaysSet) {
  CChannelStore store;
  auto e = store.FindOrCreateChannel(10);
  FrequentValues v;
  v.channelId = 10;
  v.sourceQuality = 9;
  v.netQuality = 8;
  v.onlineNumber = 0.5f;
  v.safeLevel = int64_t(1) << 40;
  store.MergeFrequentRecord(e, ChannelRecord(), v);
  EXPECT_EQ(e->sourceQuality, 9);
  EXPECT_EQ(e->safeLevel, int64_t(1) << 40);
  v.sourceQuality = 0;
  v.netQuality = 0;
  v.onlineNumber = 0;
  v.safeLevel = 0;
  store.MergeFrequentRecord(e, ChannelRecord(), v);
  EXPECT_EQ(e->sourceQuality, 0);
  EXPECT_EQ(e->netQuality, 0);
  EXPECT_EQ(e->onlineNumber, 0.0f);
  EXPECT_EQ(e->safeLevel, 0);
}

TEST(MergeFrequentRecord, AreaListDecodedOnlyWhenTextChanges) {
  CChannelStore store;
  auto e = store.FindOrCreateChannel(10);
  FrequentValues v;
  v.channelId = 10;
  v.areaListText = Base64("a,b;c");
  v.blacklist = true;
  store.MergeFrequentRecord(e, ChannelRecord(), v);
  ASSERT_NE(e->areaRules, nullptr);
  const AreaRuleSet* first = e->areaRules.get();
  EXPECT_TRUE(first->blacklist);
  EXPECT_EQ(first->rules.size(), 2u);
  EXPECT_EQ(e->areaRuleText, "a,b;c");
  // One block: the logged text is the one the rules are read from.
  EXPECT_TRUE(e->areaRuleText.SameBlock(first->rules.Block()));

  // Same text now as "Wl": not decoded again, so the blacklist flag stays.
  v.blacklist = false;
  store.MergeFrequentRecord(e, ChannelRecord(), v);
  EXPECT_EQ(e->areaRules.get(), first);
  EXPECT_TRUE(e->areaRules->blacklist);

  // New text as "Wl": rebuilt.
  v.areaListText = Base64("x");
  store.MergeFrequentRecord(e, ChannelRecord(), v);
  ASSERT_NE(e->areaRules, nullptr);
  EXPECT_FALSE(e->areaRules->blacklist);
  EXPECT_EQ(e->areaRuleText, "x");

  // Data over 2048 bytes: the previous rules and decoded text stay, the new
  // list text is stored (so it is not decoded again).
  const std::string tooLong = Base64(std::string(3000, 'z'));
  v.areaListText = tooLong;
  v.blacklist = true;
  store.MergeFrequentRecord(e, ChannelRecord(), v);
  ASSERT_NE(e->areaRules, nullptr);
  EXPECT_FALSE(e->areaRules->blacklist);
  EXPECT_EQ(e->areaRuleText, "x");
  EXPECT_EQ(e->AreaListText(), tooLong);

  // Empty "Bl" and "Wl": every limit removed.
  v.areaListText.clear();
  store.MergeFrequentRecord(e, ChannelRecord(), v);
  EXPECT_EQ(e->areaRules, nullptr);
  EXPECT_EQ(e->areaRuleText, "");
  EXPECT_EQ(e->AreaListText(), "");
}

// The list text is compared byte-wise with the one received last, whether it
// was kept as it came or as the decoded list it encodes: texts that decode to
// the same list but differ in their bytes are a change (decoded again, so
// the new kind takes effect); the same bytes are not.
TEST(MergeFrequentRecord, AreaListChangeIsByteWise) {
  using Rules = std::vector<std::vector<std::string>>;
  struct Step {
    std::string text;
    bool blacklist;
    bool expectBlacklist;
    Rules expectRules;
    std::string expectRuleText;
  } steps[] = {
      {Base64("a"), true, true, {{"a"}}, "a"},
      {Base64("a"), false, true, {{"a"}}, "a"},   // same bytes: kept
      {"YQ", false, false, {{"a"}}, "a"},         // unpadded: a change
      {"YQ", true, false, {{"a"}}, "a"},          // same bytes again: kept
      {"Y Q==", true, true, {{"a"}}, "a"},        // a space: a change
      {Base64("a"), false, false, {{"a"}}, "a"},  // back to the padded text: a change
      {"===", true, true, {}, "a"},               // decodes to nothing: no rules, text stays
      {"===", false, true, {}, "a"},              // kept
      {Base64("a"), false, false, {{"a"}}, "a"},  // the padded text of the kept "a": a change
      {Base64(std::string("b\0c", 3)), true, true, {{"b"}}, "b"},  // up to the zero byte
      {Base64("b"), false, false, {{"b"}}, "b"},                   // not the same bytes as "b\0c"
  };
  CChannelStore store;
  auto e = store.FindOrCreateChannel(10);
  FrequentValues v;
  v.channelId = 10;
  int i = 0;
  for (const Step& s : steps) {
    v.areaListText = s.text;
    v.blacklist = s.blacklist;
    store.MergeFrequentRecord(e, ChannelRecord(), v);
    ASSERT_NE(e->areaRules, nullptr) << i;
    EXPECT_EQ(e->areaRules->blacklist, s.expectBlacklist) << i;
    EXPECT_EQ(e->areaRules->rules.ToVectors(), s.expectRules) << i;
    EXPECT_EQ(e->areaRuleText, s.expectRuleText) << i;
    EXPECT_EQ(e->AreaListText(), s.text) << i;
    EXPECT_TRUE(e->AreaListTextIs(s.text)) << i;
    ++i;
  }
}

TEST(MergeFrequentRecord, NullEntryIsIgnored) {
  CChannelStore store;
  store.MergeFrequentRecord(nullptr, ChannelRecord(), FrequentValues());
  store.MergeFixedRecord(nullptr, ChannelRecord());
  EXPECT_EQ(store.ChannelCountInMap(), 0u);
}

}  // namespace
