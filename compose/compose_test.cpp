/*
 * Runs whole compositions over stores filled by hand and checks the resulting XML, the OnGet
 * event, the log lines and the diagnostic copy. In the tests that compose, a TempPrefix is
 * constructed before the log, the service and the store; Compose then takes its context from the
 * COfflineService, which also records what OnGet delivered. Results are read from the
 * ComposeReport, from the service's last list, or from files. The group tests repeat with a manual
 * clock, because the pick within a group is seeded from the time and both outcomes have to be
 * seen.
 */
#include "compose/compose.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "channels/channel_store.h"
#include "compose/channel_element.h"
#include "compose/test_fixture.h"
#include "compose/viewer_context.h"
#include "diag/log.h"
#include "fetch/cache_folder.h"
#include "offline/offline_service.h"
#include "platform/crt.h"
#include "platform/file.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/testing/manual_clock.h"
#include "platform/testing/path_overrides.h"
#include "platform/testing/temp_prefix.h"

#ifndef KIV_COMPOSE_TESTDATA
#error "KIV_COMPOSE_TESTDATA must name compose/testdata"
#endif

namespace {

using kivtest::FillSmallFixture;
using kivtest::Put;
using kivtest::PutNamed;

// The flags decide the family under test: with kLive the tests expect the "stat" section and
// copies named live_list, with kVod "vstat" and vod_list.
constexpr uint16_t kLive = 1 | 4;
constexpr uint16_t kVod = 1 | 8;
// Ends without a line break, because the root tag follows the declaration directly; the tests that
// assemble an expected document append the root to it as it is.
constexpr char kDecl[] = "<?xml version=\"1.0\" encoding=\"GB18030\" ?>";

// A failed read is recorded but does not stop the test, since a fatal assertion cannot be used in
// a function that returns a value. A caller for which an empty text would weaken the check has to
// assert on that itself.
std::string ReadTestData(const std::string& name) {
  std::string text;
  EXPECT_TRUE(plat::ReadWholeFile(
      plat::FromNativePath(std::string(KIV_COMPOSE_TESTDATA) + "/" + name), &text))
      << name;
  return text;
}

// Switches the diagnostic log on for the test's lifetime, with the log files
// in a directory of the test's own.
class LogOn {
 public:
  // ReadLogSwitch has to come last: it can see the switch only once the ini is written and the
  // host's path points at the directory holding it.
  LogOn() {
    plat::WritePrivateProfileString(
        "Debug", "open_channellist_log", "1",
        plat::FromNativePath(dir_.path() + "/kivcdn_config.ini").c_str());
    plat::SetExePathForTesting(plat::FromNativePath(dir_.path() + "/host.exe"));
    ReadLogSwitch();
  }
  // The switch is read again while the path points at a second directory, into which no ini was
  // written, so the log does not stay on for the tests that follow. Only after that is the path
  // set for the last time.
  ~LogOn() {
    plat::SetExePathForTesting(plat::FromNativePath(off_.path() + "/host.exe"));
    ReadLogSwitch();
    plat::SetExePathForTesting("");
  }
  // The result of the read is ignored on purpose: a category that was never logged to may have no
  // file, and StoppedStoreDoesNothing expects an empty string then.
  std::string Read(const char* category) const {
    std::string text;
    plat::ReadWholeFile(plat::FromNativePath(dir_.path() + "/" + category + ".log"), &text);
    return text;
  }

 private:
  // Members are destroyed after the destructor's body, so both directories still exist while it
  // switches the path and reads the switch again.
  kivtest::TempDir dir_;
  kivtest::TempDir off_;
};

TEST(Compose, SmallFixtureIsWrittenExactly) {
  kivtest::TempPrefix prefix;
  COfflineService service(kLive, 936);
  CChannelStore store;
  FillSmallFixture(store);
  ComposeReport report;
  report.wantText = true;
  Compose(store, kivtest::ContextOf(service), &report);
  const std::string expected = ReadTestData("small_composed.xml");
  // Without this, an unreadable file could let an empty document pass as a match.
  ASSERT_FALSE(expected.empty());
  EXPECT_TRUE(report.composed);
  EXPECT_EQ(report.published, 4u);
  EXPECT_EQ(report.text, expected);
  ASSERT_EQ(service.onGetCount(), 1);
  // Checked apart from the report's text because the two take different ways: OnGet is handed the
  // text during the composition, and the string is moved into the report only afterwards.
  EXPECT_EQ(service.lastList(), expected);
}

// Only the root's name may depend on the code page. Each expectation is therefore the 936 document
// with its opening and closing root tags exchanged and every other byte kept.
TEST(Compose, RootIsNamedByTheCodePage) {
  const std::string expected936 = ReadTestData("small_composed.xml");
  struct Case {
    uint32_t codePage;
    const char* root;
  } cases[] = {
      {936, "Channels"}, {950, "Channels950"}, {1252, "Channels1252"}, {65001, "Channels65001"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    kivtest::TempPrefix prefix;
    COfflineService service(kLive, c.codePage);
    CChannelStore store;
    FillSmallFixture(store);
    Compose(store, kivtest::ContextOf(service));
    std::string expected = expected936;
    const std::string open = std::string(kDecl) + "<Channels>";
    // The replacement below works by position, so the file must really begin with the declaration
    // and the plain root.
    ASSERT_EQ(expected.compare(0, open.size(), open), 0);
    expected.replace(strlen(kDecl), strlen("<Channels>"), std::string("<") + c.root + ">");
    const std::string close = "</Channels>\r\n";
    // The closing tag is replaced at the very end of the text, 13 bytes including CR LF, so
    // nothing inside the document can be hit by mistake.
    expected.replace(expected.size() - close.size(), close.size(),
                     std::string("</") + c.root + ">\r\n");
    EXPECT_EQ(service.lastList(), expected);
  }
}

// The border lies at 1.0: 0.999 keeps six decimals, while 1.9 is cut to 1 and not rounded to 2.
// Negative values are below 1.0 and so keep their decimals too. 2147483520 is the largest float
// under 2^31 and still converts; 3e9, infinity and NaN fail the range test in TruncateToInt32 and
// give -2147483648. NaN gets there only through the explicit isnan test, as it compares false with
// 1.0.
TEST(Compose, OnlineNumberForms) {
  struct Case {
    float value;
    const char* text;
  } cases[] = {
      {0.5f, "0.500000"},
      {0.0f, "0.000000"},
      {0.999f, "0.999000"},
      {-2.5f, "-2.500000"},
      {1.0f, "1"},
      {1.9f, "1"},
      {12.5f, "12"},
      {1234.0f, "1234"},
      {2147483520.0f, "2147483520"},
      {3e9f, "-2147483648"},
      {std::numeric_limits<float>::infinity(), "-2147483648"},
      {std::numeric_limits<float>::quiet_NaN(), "-2147483648"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OnlineNumberText(c.value), c.text) << c.value;
  }
}

// Having nothing to publish is not a failure: the composition counts as done and its text is
// complete, and only the event is held back. The online number 5 is the total set below, and the
// channel number stays 0 even in the cases that put a channel into the store.
TEST(Compose, NothingPublishedBuildsTheListButRaisesNothing) {
  const std::string onlyBase = std::string(kDecl) +
                               "<Channels>\r\n<BaseInfo>\r\n<OnlineNumber>5</OnlineNumber>\r\n"
                               "<ChannelNumber>0</ChannelNumber>\r\n</BaseInfo>\r\n</Channels>\r\n";
  struct Case {
    const char* what;
    // A plain function pointer is enough here because none of the lambdas captures anything.
    void (*fill)(CChannelStore&);
  } cases[] = {
      {"empty store", [](CChannelStore&) {}},
      {"nothing current", [](CChannelStore& s) { PutNamed(s, 1, "A", false); }},
      {"current but unnamed", [](CChannelStore& s) { PutNamed(s, 1, "", true); }},
      {"safe level above the use time",
       [](CChannelStore& s) {
         // No use time has been written for this case, so a level of one second is already out of
         // reach.
         Put(s, 1, true, [](ChannelEntry& e) {
           e.name = "A";
           e.safeLevel = 1;
         });
       }},
      {"area rules with no region",
       [](CChannelStore& s) {
         // The region is left unset as well, which leaves the Beijing rule nothing to match.
         Put(s, 1, true, [](ChannelEntry& e) {
           e.name = "A";
           e.areaRules = std::make_unique<AreaRuleSet>();
           e.areaRules->rules = {{"Beijing"}};
         });
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    kivtest::TempPrefix prefix;
    COfflineService service(kLive, 936);
    CChannelStore store;
    c.fill(store);
    store.Figures().SetOnlineTotal(5);
    ComposeReport report;
    report.wantText = true;
    Compose(store, kivtest::ContextOf(service), &report);
    EXPECT_TRUE(report.composed);
    EXPECT_EQ(report.published, 0u);
    EXPECT_EQ(report.text, onlyBase);
    EXPECT_EQ(service.onGetCount(), 0);
  }
}

TEST(Compose, StoppedStoreDoesNothing) {
  kivtest::TempPrefix prefix;
  // The log is switched on so that the empty log files below mean something; with it off they
  // would be empty for any store.
  LogOn log;
  COfflineService service(kLive, 936);
  CChannelStore store;
  PutNamed(store, 1, "A");
  // Compose tests for a stopped store before anything else, ahead of reading the viewer's region
  // and writing the start line, which is why not even channellist_dn may get an entry.
  store.Shutdown();
  ComposeReport report;
  report.wantText = true;
  Compose(store, kivtest::ContextOf(service), &report);
  EXPECT_FALSE(report.composed);
  EXPECT_EQ(service.onGetCount(), 0);
  EXPECT_EQ(log.Read("channellist_dn"), "");
  EXPECT_EQ(log.Read("channellist_state"), "");
}

// One store and one service serve all the compositions, and only the registry and the statistics
// file change in between, so a region or use time kept from an earlier composition would show. The
// published IDs go from none, to 1 once the region is Beijing, to 1 and 2 once the use time
// reaches 3600.
TEST(Compose, ViewerContextIsReadAtEachComposition) {
  kivtest::TempPrefix prefix;
  COfflineService service(kLive, 936);
  CChannelStore store;
  Put(store, 1, true, [](ChannelEntry& e) {
    e.name = "Beijing only";
    e.areaRules = std::make_unique<AreaRuleSet>();
    e.areaRules->rules = {{"Beijing"}};
    // Not a blacklist, so the channel is shown only where a rule matches; without a region it
    // stays hidden.
    e.areaRules->blacklist = false;
  });
  Put(store, 2, true, [](ChannelEntry& e) {
    e.name = "After an hour";
    e.safeLevel = 3600;
  });
  // Collects the digits between each opening ID tag and the next angle bracket; the 4 is the
  // length of that tag. The DBID element does not match, since its bracket is not directly before
  // "ID". A set is enough because order is not tested here.
  auto publishedIds = [&] {
    ComposeReport r;
    r.wantText = true;
    Compose(store, kivtest::ContextOf(service), &r);
    std::set<std::string> ids;
    for (size_t p = r.text.find("<ID>"); p != std::string::npos; p = r.text.find("<ID>", p + 1)) {
      ids.insert(r.text.substr(p + 4, r.text.find('<', p + 4) - p - 4));
    }
    return ids;
  };
  EXPECT_EQ(publishedIds(), std::set<std::string>{});
  {
    // The key lives in a scope of its own, so it is gone before the next composition reads the
    // region.
    plat::RegKey key;
    ASSERT_EQ(key.Create(kRegionKey), ERROR_SUCCESS);
    key.SetString("country", "CN");
    key.SetString("city", "Beijing");
  }
  // One second short of channel 2's level. Together with the 3600 below it pins the comparison as
  // inclusive: a use time equal to the level is enough.
  ASSERT_TRUE(plat::WritePrivateProfileString("stat", "totalusedsec", "3599", kStatisticsFile));
  EXPECT_EQ(publishedIds(), std::set<std::string>{"1"});
  EXPECT_EQ(store.Viewer().RegionText(), "CN/Beijing");
  ASSERT_TRUE(plat::WritePrivateProfileString("stat", "totalusedsec", "3600", kStatisticsFile));
  EXPECT_EQ(publishedIds(), (std::set<std::string>{"1", "2"}));
  // The on-demand family reads its own section.
  COfflineService vod(kVod, 936);
  // The 3600 seconds written above belong to the live section. If the on-demand family read them
  // too, this channel would be published and OnGet raised.
  CChannelStore vodStore;
  Put(vodStore, 2, true, [](ChannelEntry& e) {
    e.name = "After an hour";
    e.safeLevel = 3600;
  });
  Compose(vodStore, kivtest::ContextOf(vod));
  EXPECT_EQ(vod.onGetCount(), 0);
}

// Two visible members of one group: whichever is picked, it is published
// exactly once and stays the selection at the next composition.
TEST(Compose, GroupSelectionIsPublishedOnce) {
  kivtest::TempPrefix prefix;
  LogOn log;
  // Restores the real clock in its destructor, so it also happens when a fatal assertion leaves
  // the test early.
  struct ManualClock {
    ManualClock() { plat::UseManualClock(1000); }
    ~ManualClock() { plat::UseRealClock(); }
  } clock;
  std::set<uint32_t> picks;
  // Runs until each member has been picked once, with 64 rounds as the limit; the check after the
  // loop fails if the pick stayed on one member.
  for (int round = 0; round < 64 && picks.size() < 2; ++round) {
    plat::AdvanceManualClock(1);  // another seed for the pick
    COfflineService service(kLive, 936);
    CChannelStore store;
    for (uint32_t id : {11u, 12u}) {
      ChannelEntryPtr e = Put(store, id, true, [](ChannelEntry& x) {
        x.name = "Member";
        x.groupId = 7;
      });
      // Membership is recorded on both sides, the group ID in the entry and the entry in the
      // group's list, and the test has to set up both.
      store.AddMember(store.FindOrCreateGroup(7).get(), e);
    }
    PutNamed(store, 13, "Alone");
    ComposeReport first;
    first.wantText = true;
    Compose(store, kivtest::ContextOf(service), &first);
    ASSERT_EQ(first.published, 2u);
    const bool has11 = first.text.find("<ID>11</ID>") != std::string::npos;
    const bool has12 = first.text.find("<ID>12</ID>") != std::string::npos;
    // Comparing two booleans for inequality demands exactly one of them: both members fail as
    // surely as neither.
    ASSERT_NE(has11, has12) << first.text;
    const uint32_t picked = has11 ? 11 : 12;
    const std::string tag = has11 ? "<ID>11</ID>" : "<ID>12</ID>";
    // The first and the last occurrence coincide only when the tag appears once.
    EXPECT_EQ(first.text.find(tag), first.text.rfind(tag));
    EXPECT_LT(first.text.find(tag), first.text.find("<ID>13</ID>"));
    picks.insert(picked);
    // The visible member that is not the selection gets a "{屏蔽}" line.
    const std::string other = picked == 11 ? ".ID=12,GID=7," : ".ID=11,GID=7,";
    const std::string dn = log.Read("channellist_dn");
    EXPECT_NE(dn.rfind("{\xc6\xc1\xb1\xce}\xd2\xbb\xb8\xf6\xc6\xb5\xb5\xc0" + other),
              std::string::npos)
        << dn;

    for (uint32_t id : {11u, 12u, 13u}) store.NoteFrequentChannel(id);
    ComposeReport second;
    second.wantText = true;
    Compose(store, kivtest::ContextOf(service), &second);
    EXPECT_EQ(second.text, first.text);
  }
  EXPECT_EQ(picks.size(), 2u) << "both members should be picked in some round";
}

// Channels 1 and 3 in group 7, channel 2 in none: the group's pick is
// published in the place of its first member, 1, whichever it is (3 2 or
// 1 2), once, and stays there at the next composition. With 1 not visible
// the first visible member is 3 itself (2 3).
TEST(Compose, GroupPickIsPublishedWhereItsFirstMemberIsReached) {
  kivtest::TempPrefix prefix;
  struct ManualClock {
    ManualClock() { plat::UseManualClock(5000); }
    ~ManualClock() { plat::UseRealClock(); }
  } clock;
  // Keeps document order and repeats, unlike a set, because the position of the pick is what is
  // tested. The conversion stops by itself at the bracket after the digits.
  auto ids = [](const std::string& text) {
    std::vector<uint32_t> out;
    for (size_t at = text.find("<ID>"); at != std::string::npos; at = text.find("<ID>", at + 1))
      out.push_back(static_cast<uint32_t>(std::strtoul(text.c_str() + at + 4, nullptr, 10)));
    return out;
  };
  std::set<uint32_t> picks;
  for (int round = 0; round < 64 && picks.size() < 2; ++round) {
    plat::AdvanceManualClock(1);  // another seed for the pick
    for (bool firstVisible : {true, false}) {
      COfflineService service(kLive, 936);
      CChannelStore store;
      for (uint32_t id : {1u, 3u}) {
        // Channel 3 is current in both variants, channel 1 only when firstVisible is set.
        ChannelEntryPtr e = Put(store, id, id != 1 || firstVisible, [](ChannelEntry& x) {
          x.name = "Member";
          x.groupId = 7;
        });
        store.AddMember(store.FindOrCreateGroup(7).get(), e);
      }
      PutNamed(store, 2, "Alone");
      ComposeReport first;
      first.wantText = true;
      Compose(store, kivtest::ContextOf(service), &first);
      // The pick is read from the group itself, so the expected order below does not have to be
      // derived from the text being tested.
      const std::optional<uint32_t> picked = store.FindOrCreateGroup(7)->selected;
      ASSERT_TRUE(picked.has_value());
      // With 1 hidden, 3 is the only candidate. The variant ends before the pick is recorded, as a
      // 3 that had no rival would otherwise count as proof that both members can be picked.
      if (!firstVisible) {
        EXPECT_EQ(ids(first.text), (std::vector<uint32_t>{2, 3}));
        continue;
      }
      picks.insert(*picked);
      EXPECT_EQ(ids(first.text), (std::vector<uint32_t>{*picked, 2}));
      EXPECT_EQ(first.published, 2u);
      for (uint32_t id : {1u, 2u, 3u}) store.NoteFrequentChannel(id);
      ComposeReport second;
      second.wantText = true;
      Compose(store, kivtest::ContextOf(service), &second);
      EXPECT_EQ(second.text, first.text);
    }
  }
  EXPECT_EQ(picks, (std::set<uint32_t>{1, 3})) << "both members should be picked in some round";
}

// The selection of a group turns invisible after the other members have been
// passed; before the selections were settled first, the group published
// nothing, and with nothing else visible no OnGet was raised at all.
TEST(Compose, GroupWhoseSelectionTurnsInvisibleStillPublishesOne) {
  kivtest::TempPrefix prefix;
  struct ManualClock {
    ManualClock() { plat::UseManualClock(2000); }
    ~ManualClock() { plat::UseRealClock(); }
  } clock;
  for (int round = 0; round < 8; ++round) {
    plat::AdvanceManualClock(1);
    COfflineService service(kLive, 936);
    CChannelStore store;
    for (uint32_t id : {11u, 12u, 13u}) {
      // Channel 13 is the one member that is not current, so no composition may publish it.
      ChannelEntryPtr e = Put(store, id, id != 13, [](ChannelEntry& x) {
        x.name = "Member";
        x.groupId = 7;
      });
      store.AddMember(store.FindOrCreateGroup(7).get(), e);
    }
    // Set directly, so the group enters the composition with an unusable selection in each round
    // and a replacement has to be found among 11 and 12.
    store.FindOrCreateGroup(7)->selected = 13;
    ComposeReport report;
    report.wantText = true;
    Compose(store, kivtest::ContextOf(service), &report);
    EXPECT_EQ(report.published, 1u) << report.text;
    EXPECT_EQ(service.onGetCount(), 1);
    const bool has11 = report.text.find("<ID>11</ID>") != std::string::npos;
    const bool has12 = report.text.find("<ID>12</ID>") != std::string::npos;
    EXPECT_NE(has11, has12) << report.text;
  }
}

// Channel ID 0 (a "Channel" without an ID) picked as the selection: the group
// still publishes one member, never two. (The hidden member 3 leaves the
// group between the entries of 0 and 5, so that a second pick, made because
// the group looked unselected, could fall on 5.)
TEST(Compose, ChannelZeroSelectedPublishesOneMember) {
  kivtest::TempPrefix prefix;
  struct ManualClock {
    ManualClock() { plat::UseManualClock(3000); }
    ~ManualClock() { plat::UseRealClock(); }
  } clock;
  // Holds the answers to "was channel 0 published" as 0 or 1, so a size of two means that both
  // channel 0 and channel 5 were picked at some time.
  std::set<size_t> zeroPublished;
  // There is no early end here: the count of one published member is to hold for all 64 seeds, not
  // only until both outcomes were seen.
  for (int round = 0; round < 64; ++round) {
    plat::AdvanceManualClock(1);
    COfflineService service(kLive, 936);
    CChannelStore store;
    for (uint32_t id : {0u, 3u, 5u}) {
      ChannelEntryPtr e = Put(store, id, id != 3, [](ChannelEntry& x) {
        x.name = "Member";
        x.groupId = 7;
      });
      store.AddMember(store.FindOrCreateGroup(7).get(), e);
    }
    ComposeReport report;
    report.wantText = true;
    Compose(store, kivtest::ContextOf(service), &report);
    EXPECT_EQ(report.published, 1u) << report.text;
    zeroPublished.insert(report.text.find("<ID>0</ID>") != std::string::npos);
  }
  EXPECT_EQ(zeroPublished.size(), 2u) << "both members should be picked in some round";
}

// Four channels cover the outcomes: 1 is published, 2 is held back by its safe level, 3 by a
// blacklist that matches the region, and 4 by a list of permitted regions that does not. The
// hidden ones must appear in the log with the reason, shown as limitType X (no area rules), B or
// W.
TEST(Compose, LogLinesAndDiagnosticCopy) {
  struct Case {
    uint16_t flags;
    const char* family;      // in the {屏蔽} lines
    const char* familyText;  // in the state line
    const char* copyName;
  } cases[] = {
      {kLive, "LIVE", "\xd6\xb1\xb2\xa5", "live_list%d.xml"},
      {kVod, "VOD", "\xb5\xe3\xb2\xa5", "vod_list%d.xml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.family);
    kivtest::TempPrefix prefix;
    // Created anew for each family, so a line left by the live run cannot satisfy the on-demand
    // run.
    LogOn log;
    // The five seconds go into the family's own section and come back as usedlen=5 in the lines
    // below, which shows that the right one was read.
    ASSERT_TRUE(plat::WritePrivateProfileString(c.flags == kLive ? "stat" : "vstat", "totalusedsec",
                                                "5", kStatisticsFile));
    {
      plat::RegKey key;
      ASSERT_EQ(key.Create(kRegionKey), ERROR_SUCCESS);
      key.SetString("country", "CN");
      key.SetString("net", "Telecom");
    }
    COfflineService service(c.flags, 936);
    CChannelStore store;
    PutNamed(store, 1, "Shown");
    Put(store, 2, true, [](ChannelEntry& e) {
      e.name = "Later";
      e.groupId = 3;
      // This is 2^33, which does not fit in 32 bits; cut to 32 bits it would be 0, the channel
      // would be published and the logged level would be wrong.
      e.safeLevel = 8589934592LL;
    });
    Put(store, 3, true, [](ChannelEntry& e) {
      e.name = "\xb1\xb1\xbe\xa9";  // 北京
      e.areaRules = std::make_unique<AreaRuleSet>();
      e.areaRules->rules = {{"Telecom"}};
      e.areaRules->blacklist = true;
      e.areaRuleText = "Telecom";
    });
    Put(store, 4, true, [](ChannelEntry& e) {
      e.name = "Elsewhere";
      e.areaRules = std::make_unique<AreaRuleSet>();
      // Two rules, the second with two parts. The log prints areaRuleText and not the parsed
      // rules, so the test sets both, with semicolons between rules and commas within one.
      e.areaRules->rules = {{"Mobile"}, {"X", "Y"}};
      e.areaRules->blacklist = false;
      e.areaRuleText = "Mobile;X,Y";
    });
    // Two of the four channels are noted as fixed, which gives the "all=4,fixed=2,frequent=4" line
    // expected below.
    store.NoteFixedChannel(1);
    store.NoteFixedChannel(2);

    // Copies already there for this second and the next are replaced whole.
    const int64_t now = plat::Time();
    const std::string folder = GetCacheFolder();
    std::vector<std::string> copies;
    // The copy's name carries the time in seconds, and the composition may start a little after
    // the clock was read, so three candidate names are prepared.
    for (int64_t t = now; t <= now + 2; ++t) {
      copies.push_back(folder + "\\" + plat::FormatString(c.copyName, static_cast<int>(t)));
      // The filler is far longer than a document with one channel, so a copy written over it
      // without cutting the file would leave a tail and fail the comparison.
      ASSERT_TRUE(plat::WriteWholeFileAtomic(copies.back(), std::string(20000, 'j')));
    }
    ComposeReport report;
    report.wantText = true;
    Compose(store, kivtest::ContextOf(service), &report);
    ASSERT_EQ(report.published, 1u);
    int written = 0;
    for (const auto& path : copies) {
      std::string data;
      ASSERT_TRUE(plat::ReadWholeFile(path, &data));
      if (data == report.text) ++written;
    }
    EXPECT_EQ(written, 1) << "one copy holds exactly the document";

    const std::string dn = log.Read("channellist_dn");
    const std::string shield =
        "{\xc6\xc1\xb1\xce}\xd2\xbb\xb8\xf6\xc6\xb5\xb5\xc0";  // {屏蔽}一个频道
    // The expected lines run from the tab to CR LF: the message is compared whole, while whatever
    // the log puts before the tab is left open.
    for (const std::string& line : {
             std::string("\t&&&&&&\xbf\xaa\xca\xbc\xba\xcf\xb3\xc9\xc6\xb5\xb5\xc0\xc1\xd0\xb1\xed."
                         "\xb1\xbe\xb5\xd8\xc7\xf8\xd3\xf2\xd0\xc5\xcf\xa2:CN/Telecom\r\n"),
             std::string("\t\xc6\xb5\xb5\xc0\xb8\xf6\xca\xfd:all=4,fixed=2,frequent=4\r\n"),
             "\t##" + std::string(c.family) + "," + shield +
                 ".ID=2,GID=3,name=Later,usedlen=5,safelevel=8589934592,limitType=X,arealimit=\r\n",
             "\t##" + std::string(c.family) + "," + shield +
                 ".ID=3,GID=0,name=\xb1\xb1\xbe\xa9,usedlen=5,safelevel=0,limitType=B,"
                 "arealimit=Telecom\r\n",
             "\t##" + std::string(c.family) + "," + shield +
                 ".ID=4,GID=0,name=Elsewhere,usedlen=5,safelevel=0,limitType=W,"
                 "arealimit=Mobile;X,Y\r\n",
         }) {
      EXPECT_NE(dn.find(line), std::string::npos) << line << "\nin\n" << dn;
    }
    EXPECT_EQ(dn.find(".ID=1,"), std::string::npos) << "a published channel is not listed";
    const std::string state = log.Read("channellist_state");
    // The logged length is the document's size in bytes, the same as that of the text handed over
    // in the report.
    EXPECT_NE(state.find(std::string("\t") + c.familyText +
                         " \xcd\xea\xb3\xc9\xba\xcf\xb3\xc9\xc6\xb5\xb5\xc0\xc1\xd0\xb1\xed,len=" +
                         std::to_string(report.text.size()) + "\r\n"),
              std::string::npos)
        << state;
    // The group dump follows each composition.
    EXPECT_NE(log.Read("channel_group").find("**************************"), std::string::npos);
  }
}

// A symbolic link planted at the copy's name is replaced by the copy, never
// written through: the file it points to keeps its bytes.
TEST(Compose, DiagnosticCopyNeverWritesThroughAPlantedLink) {
  kivtest::TempPrefix prefix;
  LogOn log;
  kivtest::TempDir elsewhere;
  const std::string victim = elsewhere.path() + "/victim";
  ASSERT_TRUE(plat::WriteWholeFileAtomic(plat::FromNativePath(victim), "precious"));
  COfflineService service(kLive, 936);
  CChannelStore store;
  PutNamed(store, 1, "Shown");
  const int64_t now = plat::Time();
  const std::string folder = GetCacheFolder();
  std::vector<std::string> names;
  for (int64_t t = now; t <= now + 2; ++t) {
    // The standard library needs the native form of the path, whereas the plat functions take the
    // converted one.
    names.push_back(plat::ToNativePath(folder + "\\" +
                                       plat::FormatString("live_list%d.xml", static_cast<int>(t))));
    std::error_code ec;
    std::filesystem::create_symlink(victim, names.back(), ec);
    // Where links cannot be created the test has nothing to show, so it is skipped instead of
    // failed. The error code overload keeps the refusal from being thrown as an exception.
    if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
  }
  ComposeReport report;
  report.wantText = true;
  Compose(store, kivtest::ContextOf(service), &report);
  ASSERT_EQ(report.published, 1u);
  std::string kept;
  ASSERT_TRUE(plat::ReadWholeFile(plat::FromNativePath(victim), &kept));
  EXPECT_EQ(kept, "precious");
  int copies = 0;
  for (const std::string& name : names) {
    // The names the composition did not use still hold their links and are passed over; the one
    // that is no longer a link must be the copy.
    if (std::filesystem::is_symlink(name)) continue;
    std::string data;
    ASSERT_TRUE(plat::ReadWholeFile(plat::FromNativePath(name), &data));
    EXPECT_EQ(data, report.text);
    ++copies;
  }
  EXPECT_EQ(copies, 1);
}

TEST(Compose, NoCopyWhileTheLogIsOff) {
  kivtest::TempPrefix prefix;
  COfflineService service(kLive, 936);
  CChannelStore store;
  PutNamed(store, 1, "Shown");
  Compose(store, kivtest::ContextOf(service));
  // Shows that a full composition took place, so the missing file below is due to the log being
  // off.
  ASSERT_EQ(service.onGetCount(), 1);
  const std::string folder = plat::ToNativePath(GetCacheFolder());
  const int64_t now = plat::Time();
  // The clock is read after the composition, so a copy would carry this second or an earlier one;
  // the search therefore goes backwards.
  for (int64_t t = now - 2; t <= now; ++t) {
    EXPECT_FALSE(plat::PathExists(GetCacheFolder() + "\\" +
                                  plat::FormatString("live_list%d.xml", static_cast<int>(t))));
  }
}

// The same text whether the host or a tool asks, and the OnGet text is the
// whole document.
TEST(Compose, OnGetCarriesTheWholeDocument) {
  kivtest::TempPrefix prefix;
  COfflineService service(kLive, 936);
  CChannelStore store;
  for (uint32_t id = 1; id <= 50; ++id) {
    Put(store, id, true, [id](ChannelEntry& e) {
      e.name = "Channel " + std::to_string(id);
      for (int k = 0; k < 24; ++k) e.programmes.push_back({k, k * 60, "P" + std::to_string(k)});
    });
  }
  ComposeReport report;
  report.wantText = true;
  Compose(store, kivtest::ContextOf(service), &report);
  EXPECT_EQ(report.published, 50u);
  EXPECT_EQ(service.lastList(), report.text);
  // The last 13 bytes are the closing root tag with CR LF. Equality alone would also hold for two
  // texts cut short in the same way.
  EXPECT_EQ(report.text.substr(report.text.size() - 13), "</Channels>\r\n");
  size_t pros = 0;
  // Each programme gives one pro element, so 50 channels with 24 programmes have to give 1200.
  for (size_t p = report.text.find("<pro "); p != std::string::npos;
       p = report.text.find("<pro ", p + 1)) {
    ++pros;
  }
  EXPECT_EQ(pros, 50u * 24u);
}

// Merges on other threads while compositions run: every list is whole and
// well-formed (the store lock keeps the two apart; TSan checks the rest).
TEST(Compose, MergesDuringCompositionStayApart) {
  kivtest::TempPrefix prefix;
  COfflineService service(kLive, 936);
  CChannelStore store;
  for (uint32_t id = 1; id <= 40; ++id) PutNamed(store, id, "Channel");
  // Fewer rounds when KIV_SANITIZED is set, whatever its value.
  const int rounds = std::getenv("KIV_SANITIZED") ? 30 : 200;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    // The flag is looked at once per pass over the 40 channels, so a pass that has begun is
    // finished before the thread ends.
    for (int r = 0; !done.load(); ++r) {
      for (uint32_t id = 1; id <= 40; ++id) {
        ChannelEntryPtr e = store.FindOrCreateChannel(id);
        // The length runs through 0 to 4 with the round, so a channel's list keeps growing and
        // shrinking under the compositions.
        std::vector<ProgrammeItem> items(static_cast<size_t>(r % 5), ProgrammeItem{1, 2, "p"});
        store.ReplaceProgrammes(e, std::move(items));
        ChannelRecord rec;
        rec.name = "Renamed " + std::to_string(r);
        FrequentValues v;
        v.channelId = id;
        v.onlineNumber = static_cast<float>(r);
        store.MergeFrequentRecord(e, rec, v);
      }
    }
  });
  for (int i = 0; i < rounds; ++i) {
    ComposeReport report;
    report.wantText = true;
    Compose(store, kivtest::ContextOf(service), &report);
    // Merges rename channels but add, remove or hide none, so the count has to stay at 40
    // throughout.
    ASSERT_EQ(report.published, 40u);
    ASSERT_EQ(report.text.substr(report.text.size() - 13), "</Channels>\r\n");
    // Each channel's programmes were replaced whole: a count of 0 to 4.
    size_t channelStart = report.text.find("<Channel>");
    while (channelStart != std::string::npos) {
      // For the last channel this is npos; substr then cuts the length to what is left, and the
      // loop ends on the same value. The root and ChannelNumber tags do not match the search, as
      // their names go on where it expects the bracket.
      size_t next = report.text.find("<Channel>", channelStart + 1);
      std::string one = report.text.substr(channelStart, next - channelStart);
      size_t pros = 0;
      for (size_t p = one.find("<pro "); p != std::string::npos; p = one.find("<pro ", p + 1)) {
        ++pros;
      }
      // More than four would mean that programmes from two replacements were mixed in one element.
      ASSERT_LE(pros, 4u);
      channelStart = next;
    }
  }
  // Has to be set before the join, since the writer leaves its loop only on this flag.
  done = true;
  writer.join();
}

}  // namespace
