/*
 * Checks the verdicts against two other sources: the list the composer really writes, and
 * expectations worked out from the test's own channel descriptions. A test describes channels as
 * plain records, which are turned into the two XML lists and parsed into a store, while the
 * viewer's region and use time go into the registry and the statistics file. Deciding and
 * composing then run on the same store, and the published IDs are compared as sets. Both settle
 * group selections in that store, so which ran first is part of what is tested.
 */
#include "compose/verdicts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "channels/channel_store.h"
#include "channels/list_parsers.h"
#include "compose/compose.h"
#include "compose/test_fixture.h"
#include "compose/viewer_context.h"
#include "offline/offline_service.h"
#include "platform/ini.h"
#include "platform/registry.h"
#include "platform/testing/temp_prefix.h"

namespace {

constexpr uint16_t kLive = 1 | 4;

// Packs three bytes into 24 bits and emits them as four 6-bit digits; a missing second or third
// byte counts as zero bits and its digit becomes '='. "CN" gives "Q04=" and "X" gives "WA==". The
// casts to uint8_t matter where char is signed: a sign-extended second or third byte would
// overwrite the bits of the bytes before it.
std::string Base64(const std::string& data) {
  static const char kAlpha[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < data.size(); i += 3) {
    uint32_t v = static_cast<uint32_t>(static_cast<uint8_t>(data[i])) << 16;
    if (i + 1 < data.size()) v |= static_cast<uint32_t>(static_cast<uint8_t>(data[i + 1])) << 8;
    if (i + 2 < data.size()) v |= static_cast<uint8_t>(data[i + 2]);
    out += kAlpha[(v >> 18) & 63];
    out += kAlpha[(v >> 12) & 63];
    out += i + 1 < data.size() ? kAlpha[(v >> 6) & 63] : '=';
    out += i + 2 < data.size() ? kAlpha[v & 63] : '=';
  }
  return out;
}

// One channel as the lists state it.
struct Listed {
  // The defaults describe a channel that passes all the rules: in both lists, no group, no safety
  // level, no area list. A test sets only the fields that should make a difference.
  uint32_t id = 0;
  bool inFixed = true;  // named by the fixed list (else it has no name)
  bool current = true;  // named by the frequently-varying list
  uint32_t group = 0;
  int64_t safeLevel = 0;
  char areaList = 'X';    // 'B', 'W' or none
  std::string areaRules;  // decoded area list
};

// The fixed and frequently-varying lists of `listed`, parsed into `store`.
void Load(CChannelStore& store, const std::vector<Listed>& listed) {
  // A channel's two flags decide which lists name it. Left out of the fixed list it gets an entry
  // without a name, left out of the frequent list it is not current, and left out of both it never
  // reaches the store.
  std::string fixed = "<Channels>";
  std::string frequent = "<Channels fixedTimeStamp=\"1\" varyTimeStamp=\"1\" ON=\"9\" CN=\"9\">";
  for (const Listed& s : listed) {
    const std::string id = std::to_string(s.id);
    if (s.inFixed) {
      fixed += "<Channel><ID ID=\"" + id + "\"/><Name>ch" + id + "</Name><Group ID=\"" +
               std::to_string(s.group) + "\"/></Channel>";
    }
    if (s.current) {
      frequent += "<Channel ID=\"" + id + "\" SafeLevel=\"" + std::to_string(s.safeLevel) + "\"";
      if (s.areaList != 'X') {
        // The area list travels as Base64 in the attribute Bl for a blacklist or Wl for a
        // whitelist; with 'X' neither attribute is written.
        frequent +=
            std::string(s.areaList == 'B' ? " Bl" : " Wl") + "=\"" + Base64(s.areaRules) + "\"";
      }
      frequent += "/>";
    }
  }
  fixed += "</Channels>";
  frequent += "</Channels>";
  ListTaskFields a, b;
  // A failed ASSERT leaves only this helper, not the calling test, which would go on with a store
  // that is not fully loaded.
  ASSERT_TRUE(ParseFixedList(store, a, fixed.c_str(), "channels_fixed.xml.gz"));
  ASSERT_TRUE(ParseFrequentList(store, b, frequent.c_str(), "channels_frequentvary.xml.gz"));
}

// Writes only the region names it is given, so an empty map leaves the region unknown. It has to
// run before anything decides or composes, since both take the viewer's values from here.
void SetViewer(const std::map<std::string, std::string>& region, const char* used) {
  plat::RegKey key;
  ASSERT_EQ(key.Create(kRegionKey), ERROR_SUCCESS);
  for (const auto& [name, value] : region) key.SetString(name.c_str(), value);
  ASSERT_TRUE(plat::WritePrivateProfileString("stat", "totalusedsec", used, kStatisticsFile));
}

std::set<uint32_t> PublishedIds(const VerdictReport& r) {
  std::set<uint32_t> ids;
  for (const ChannelVerdict& v : r.channels) {
    if (v.verdict == Verdict::kPublished) ids.insert(v.channelId);
  }
  return ids;
}

// Runs a real composition and reads the IDs back from its text, which the report carries only
// because wantText is set. The count is checked on the vector, before the set folds repeated IDs
// together.
std::set<uint32_t> ComposedIds(CChannelStore& store, COfflineService& service) {
  ComposeReport report;
  report.wantText = true;
  Compose(store, kivtest::ContextOf(service), &report);
  EXPECT_TRUE(report.composed);
  const std::vector<uint32_t> ids = ComposedChannelIds(report.text);
  EXPECT_EQ(ids.size(), report.published);
  return {ids.begin(), ids.end()};
}

// Each rule once, with the detail a person needs.
TEST(VerdictsTest, EveryRuleWithItsDetail) {
  kivtest::TempPrefix prefix;
  SetViewer({{"country", "CN"}, {"area", "North"}, {"city", "Beijing"}}, "100");
  COfflineService service(kLive, 936);
  CChannelStore store;
  // Channel IDs are index plus one, and the report is in ascending ID order, so listed[i] and
  // r.channels[i] are the same channel throughout.
  std::vector<Listed> listed(9);
  for (size_t i = 0; i < listed.size(); ++i) listed[i].id = static_cast<uint32_t>(i + 1);
  listed[1].current = false;  // 2: not current
  listed[2].inFixed = false;  // 3: no name
  // One second above the viewer's 100: the rule hides a channel only when the use time is less
  // than the level, so a level of 100 would still pass.
  listed[3].safeLevel = 101;  // 4: use time
  listed[4].areaList = 'B';   // 5: blacklisted
  // Against "CN/North/Beijing", "Shanghai" fails, "North,CN" has both parts in the region, and
  // "CN" would match too but comes later. The reported rule keeps the order of its own parts, not
  // the region's.
  listed[4].areaRules = "Shanghai;North,CN;CN";
  listed[5].areaList = 'W';  // 6: not whitelisted
  listed[5].areaRules = "South;Shanghai";
  listed[6].areaList = 'W';  // 7: whitelisted
  listed[6].areaRules = "Beijing";
  listed[7].group = 40;  // 8 and 9: one group
  listed[8].group = 40;
  Load(store, listed);

  const VerdictReport r = DecideVerdicts(store, service.IsLive());
  ASSERT_TRUE(r.decided);
  EXPECT_EQ(r.region, "CN/North/Beijing");
  EXPECT_EQ(r.usedSeconds, 100);
  ASSERT_EQ(r.channels.size(), 9u);
  // Covers channels 1 to 7 only; which of 8 and 9 wins is up to the group's selection, so they are
  // checked apart.
  const std::vector<Verdict> want = {Verdict::kPublished, Verdict::kNotCurrent, Verdict::kNoName,
                                     Verdict::kUseTime,   Verdict::kRegion,     Verdict::kRegion,
                                     Verdict::kPublished};
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(r.channels[i].verdict, want[i]) << r.channels[i].channelId;
  }
  EXPECT_EQ(r.channels[3].usedSeconds, 100);
  EXPECT_EQ(r.channels[3].safeLevel, 101);
  EXPECT_EQ(r.channels[4].areaList, 'B');
  EXPECT_EQ(r.channels[4].areaRule, "North,CN");  // the first rule that matched
  EXPECT_EQ(r.channels[4].areaText, "Shanghai;North,CN;CN");
  EXPECT_EQ(r.channels[5].areaList, 'W');
  EXPECT_EQ(r.channels[5].areaRule, "");
  // One of the group is published, the other names it.
  const ChannelVerdict& g1 = r.channels[7];
  const ChannelVerdict& g2 = r.channels[8];
  // Exactly one of the two may be published. If the other were hidden for a reason other than the
  // group, the check on lost.verdict below would catch it.
  ASSERT_NE(g1.verdict == Verdict::kPublished, g2.verdict == Verdict::kPublished);
  const ChannelVerdict& lost = g1.verdict == Verdict::kGroup ? g1 : g2;
  const ChannelVerdict& won = g1.verdict == Verdict::kGroup ? g2 : g1;
  EXPECT_EQ(lost.verdict, Verdict::kGroup);
  EXPECT_TRUE(lost.pickedKnown);
  EXPECT_EQ(lost.pickedId, won.channelId);

  EXPECT_EQ(r.counts.total, 9u);
  // Channels 1 and 7 and the group's winner; the two region verdicts are 5 and 6.
  EXPECT_EQ(r.counts[Verdict::kPublished], 3u);
  EXPECT_EQ(r.counts[Verdict::kRegion], 2u);
  EXPECT_EQ(FormatVerdictCounts(r.counts),
            "9 channels: 3 published, 1 not current, 1 no name, 1 use time below its safety "
            "level, 2 region rule, 1 another member of its group picked");
  EXPECT_EQ(PublishedIds(r), ComposedIds(store, service));
}

// Without a region every channel with area rules is hidden by them.
TEST(VerdictsTest, UnknownRegionHidesEveryChannelWithAreaRules) {
  kivtest::TempPrefix prefix;
  SetViewer({}, "0");
  COfflineService service(kLive, 936);
  CChannelStore store;
  std::vector<Listed> listed(2);
  listed[0].id = 1;
  listed[0].areaList = 'B';
  // Matches no region, so the blacklist itself would let the channel through. It is hidden because
  // the region is empty, and therefore areaRule stays empty as well.
  listed[0].areaRules = "Nowhere";
  listed[1].id = 2;
  Load(store, listed);
  const VerdictReport r = DecideVerdicts(store, service.IsLive());
  ASSERT_EQ(r.channels.size(), 2u);
  EXPECT_EQ(r.region, "");
  EXPECT_EQ(r.channels[0].verdict, Verdict::kRegion);
  EXPECT_EQ(r.channels[0].areaRule, "");
  EXPECT_EQ(r.channels[1].verdict, Verdict::kPublished);
}

// Random stores: the published set is the composer's, whether the verdicts are
// decided before or after a composition, the counts do not depend on which
// member a group picks, and every hidden channel's rule is the one an
// independent reading of the lists gives.
TEST(VerdictsTest, RandomStoresPublishWhatTheComposerPublishes) {
  const std::vector<std::string> parts = {"CN", "North", "Beijing", "Telecom", "South", "X"};
  for (uint32_t seed = 1; seed <= 25; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto chance = [&](int percent) { return static_cast<int>(rng() % 100) < percent; };
    std::vector<Listed> listed;
    const size_t n = 50 + rng() % 400;
    uint32_t id = rng() % 5;
    for (size_t i = 0; i < n; ++i) {
      Listed s;
      // Steps of 1 to 3 keep the IDs unique and ascending but leave gaps, so an ID cannot be
      // mistaken for an index.
      id += 1 + rng() % 3;
      s.id = id;
      s.inFixed = chance(95);
      s.current = chance(85);
      s.group = chance(50) ? 1 + rng() % 20 : 0;
      // About a third of the channels get a level from 0 to 199, on both sides of the viewer's 100
      // seconds.
      s.safeLevel = chance(70) ? 0 : static_cast<int64_t>(rng() % 200);
      if (chance(40)) {
        s.areaList = chance(50) ? 'B' : 'W';
        const size_t rules = 1 + rng() % 3;
        for (size_t k = 0; k < rules; ++k) {
          if (k != 0) s.areaRules += ';';
          const size_t count = 1 + rng() % 2;
          for (size_t j = 0; j < count; ++j) {
            if (j != 0) s.areaRules += ',';
            s.areaRules += parts[rng() % parts.size()];
          }
        }
      }
      listed.push_back(s);
    }
    kivtest::TempPrefix prefix;
    // Seeds 5, 10, 15, 20 and 25 run without a region. Seed 5 follows one that wrote region names,
    // so the viewer's values must not carry over from seed to seed.
    const bool regionKnown = seed % 5 != 0;
    std::map<std::string, std::string> region;
    if (regionKnown) region = {{"country", "CN"}, {"area", "North"}, {"net", "Telecom"}};
    const int64_t used = 100;
    SetViewer(region, "100");
    // Must stay in step with the map above, and `used` with the text given to SetViewer: the
    // independent reading works from these copies, not from the store.
    const std::string regionText = regionKnown ? "CN/North/Telecom" : "";

    COfflineService service(kLive, 936);
    CChannelStore composedFirst;
    Load(composedFirst, listed);
    const std::set<uint32_t> composed = ComposedIds(composedFirst, service);
    const VerdictReport after = DecideVerdicts(composedFirst, service.IsLive());
    EXPECT_EQ(PublishedIds(after), composed);

    // A second store, because the first already has its selections settled. The two may pick
    // different members of a group, so ID sets are compared within one store and only the counts
    // across both.
    CChannelStore decidedFirst;
    Load(decidedFirst, listed);
    const VerdictReport before = DecideVerdicts(decidedFirst, service.IsLive());
    EXPECT_EQ(PublishedIds(before), ComposedIds(decidedFirst, service));
    EXPECT_EQ(before.counts.byVerdict, after.counts.byVerdict);

    // The independent reading.
    std::map<uint32_t, size_t> visibleInGroup;
    std::map<uint32_t, Verdict> want;
    for (const Listed& s : listed) {
      if (!s.inFixed && !s.current) continue;  // in neither list: not in the store
      Verdict v = Verdict::kPublished;
      bool blocked = false;
      if (s.areaList != 'X') {
        bool matched = false;
        // The generated lists contain no empty rules or parts, so this split does not drop them;
        // an empty part would be found in any region and count as a match.
        size_t start = 0;
        while (start <= s.areaRules.size()) {
          size_t end = s.areaRules.find(';', start);
          if (end == std::string::npos) end = s.areaRules.size();
          const std::string rule = s.areaRules.substr(start, end - start);
          start = end + 1;
          bool all = true;
          size_t p = 0;
          while (p <= rule.size()) {
            size_t q = rule.find(',', p);
            if (q == std::string::npos) q = rule.size();
            if (regionText.find(rule.substr(p, q - p)) == std::string::npos) all = false;
            p = q + 1;
          }
          matched = matched || all;
        }
        // With "CN/North/Telecom", the list "South;CN,North" matches by its second rule: as a
        // blacklist it hides the channel, as a whitelist it shows it. An unknown region hides the
        // channel either way.
        blocked = regionText.empty() || (s.areaList == 'B' ? matched : !matched);
      }
      // The order decides the result when several rules apply: a channel that is not current and
      // also has a level of 150 counts as not current, not as use time.
      if (!s.current) {
        v = Verdict::kNotCurrent;
      } else if (!s.inFixed) {
        v = Verdict::kNoName;
      } else if (used < s.safeLevel) {
        v = Verdict::kUseTime;
      } else if (blocked) {
        // Only members that passed all the earlier tests are counted. The first sees 0 and stays
        // published, the later ones become kGroup, so a group with three visible members gives one
        // published and two lost. Group 0 means no group and is never counted.
        v = Verdict::kRegion;
      } else if (s.group != 0 && visibleInGroup[s.group]++ > 0) {
        v = Verdict::kGroup;  // counted below: one member per group is published
      }
      want[s.id] = v;
    }
    VerdictCounts wantCounts;
    for (const auto& [i, v] : want) ++wantCounts.byVerdict[static_cast<size_t>(v)];
    EXPECT_EQ(after.counts.byVerdict, wantCounts.byVerdict);
    for (const ChannelVerdict& v : after.channels) {
      // Here the lowest visible ID stands for the group's pick, which the store need not share, so
      // published and group verdicts are interchangeable per channel; the counts above already fix
      // how many there are of each.
      const Verdict w = want[v.channelId];
      if (w == Verdict::kPublished || w == Verdict::kGroup) {
        EXPECT_TRUE(v.verdict == Verdict::kPublished || v.verdict == Verdict::kGroup)
            << v.channelId;
      } else {
        EXPECT_EQ(v.verdict, w) << v.channelId;
      }
    }
  }
}

}  // namespace
