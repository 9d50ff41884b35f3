#include "compose/viewer_context.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channels/channel_store.h"
#include "channels/code_page.h"
#include "offline/offline_service.h"
#include "platform/ini.h"
#include "platform/registry.h"
#include "platform/testing/manual_clock.h"
#include "platform/testing/temp_prefix.h"

namespace {

// IsLiveFamily looks only at the flag with value 4, so kLive selects section "stat" and kVod,
// which lacks it, selects "vstat".
constexpr uint16_t kLive = 1 | 4;
constexpr uint16_t kVod = 1 | 8;

// A value as raw bytes, so that a case can choose its type, its exact size and whether it ends in
// a zero.
struct RegValue {
  const char* name;
  uint32_t type;
  std::string data;  // stored exactly, zero included when the test wants one
};

// A failed ASSERT here ends only this helper; the calling test is marked failed but goes on.
void WriteRegion(const std::vector<RegValue>& values) {
  plat::RegKey key;
  ASSERT_EQ(key.Create(kRegionKey), ERROR_SUCCESS);
  for (const auto& v : values) {
    ASSERT_EQ(key.SetValue(v.name, v.type, v.data.data(), static_cast<uint32_t>(v.data.size())),
              ERROR_SUCCESS);
  }
}

// Adds the terminating zero to the stored size: "CN" is stored as 3 bytes.
RegValue Sz(const char* name, const std::string& text) {
  return {name, plat::REG_SZ, text + std::string(1, '\0')};
}

TEST(RefreshViewerRegion, CombinesTheValuesThatCount) {
  const std::string c39(39, 'C');
  const std::string c38(38, 'C');
  struct Case {
    const char* what;
    std::vector<RegValue> values;
    std::string combined;
  } cases[] = {
      {"all five",
       {Sz("country", "CN"), Sz("area", "North"), Sz("province", "Beijing"), Sz("city", "Beijing"),
        Sz("net", "Telecom")},
       "CN/North/Beijing/Beijing/Telecom"},
      {"city and net only", {Sz("city", "Beijing"), Sz("net", "Telecom")}, "/Beijing/Telecom"},
      {"empty value skipped with its slash",
       {Sz("country", "CN"), Sz("area", ""), Sz("province", "Beijing")},
       "CN/Beijing"},
      {"39 characters (40 bytes) ignored", {Sz("country", c39), Sz("net", "Telecom")}, "/Telecom"},
      {"38 characters (39 bytes) kept", {Sz("country", c38)}, c38},
      {"expandable string used as stored",
       {{"country", plat::REG_EXPAND_SZ, std::string("%X%") + '\0'}},
       "%X%"},
      {"not a string",
       {{"country", plat::REG_DWORD, std::string("\x01\x00\x00\x00", 4)}, Sz("area", "North")},
       "/North"},
      {"binary ignored", {{"area", plat::REG_BINARY, "North"}}, ""},
      {"zero-length string ignored", {{"area", plat::REG_SZ, ""}, Sz("city", "X")}, "/X"},
      {"text stops at the first zero",
       {{"country", plat::REG_SZ, std::string("CN\0XX\0", 6)}},
       "CN"},
      {"names are case-insensitive", {Sz("Country", "CN"), Sz("NET", "Mobile")}, "CN/Mobile"},
      {"GBK text kept as bytes",
       {Sz("province", "\xb1\xb1\xbe\xa9" /* 北京 */)},
       "/\xb1\xb1\xbe\xa9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    kivtest::TempPrefix prefix;
    WriteRegion(c.values);
    COfflineService service(kLive, 936);
    CChannelStore store;
    EXPECT_TRUE(RefreshViewerRegion(store));
    EXPECT_EQ(store.Viewer().RegionText(), c.combined);
    // Rebuilt, not extended, by a second refresh.
    EXPECT_TRUE(RefreshViewerRegion(store));
    EXPECT_EQ(store.Viewer().RegionText(), c.combined);
  }
}

TEST(RefreshViewerRegion, FillsTheFields) {
  kivtest::TempPrefix prefix;
  WriteRegion({Sz("country", "CN"), Sz("area", "North"), Sz("province", "Hebei"),
               Sz("city", "Baoding"), Sz("net", "Unicom")});
  CChannelStore store;
  ASSERT_TRUE(RefreshViewerRegion(store));
  ViewerRegion r = store.Viewer().Region();
  EXPECT_EQ(r.country, "CN");
  EXPECT_EQ(r.area, "North");
  EXPECT_EQ(r.province, "Hebei");
  EXPECT_EQ(r.city, "Baoding");
  EXPECT_EQ(r.net, "Unicom");
}

TEST(RefreshViewerRegion, MissingKeyKeepsTheLastRegion) {
  kivtest::TempPrefix prefix;
  CChannelStore store;
  EXPECT_FALSE(RefreshViewerRegion(store));
  EXPECT_EQ(store.Viewer().RegionText(), "");

  WriteRegion({Sz("country", "CN"), Sz("city", "Shanghai")});
  ASSERT_TRUE(RefreshViewerRegion(store));
  ASSERT_EQ(store.Viewer().RegionText(), "CN/Shanghai");

  ASSERT_EQ(plat::RegDeleteTree(kRegionKey), ERROR_SUCCESS);
  EXPECT_FALSE(RefreshViewerRegion(store));
  EXPECT_EQ(store.Viewer().RegionText(), "CN/Shanghai");
  EXPECT_EQ(store.Viewer().Region().city, "Shanghai");
}

TEST(RefreshViewerRegion, ValueThatStopsCountingKeepsItsFieldButLeavesTheText) {
  kivtest::TempPrefix prefix;
  WriteRegion({Sz("country", "CN"), Sz("city", "Shanghai")});
  CChannelStore store;
  ASSERT_TRUE(RefreshViewerRegion(store));
  {
    plat::RegKey key;
    ASSERT_EQ(key.Open(kRegionKey), ERROR_SUCCESS);
    ASSERT_EQ(key.DeleteValue("city"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("country", std::string(45, 'x')), ERROR_SUCCESS);
  }
  ASSERT_TRUE(RefreshViewerRegion(store));
  EXPECT_EQ(store.Viewer().RegionText(), "");
  ViewerRegion r = store.Viewer().Region();
  EXPECT_EQ(r.country, "CN");
  EXPECT_EQ(r.city, "Shanghai");
}

TEST(ReadUsedSeconds, ReadsTheFamilysSection) {
  struct Case {
    const char* what;
    const char* stat;   // null = key not written
    const char* vstat;  // null = key not written
    uint16_t flags;
    int64_t expected;
  } cases[] = {
      {"live reads stat", "3600", nullptr, kLive, 3600},
      {"on-demand does not see stat", "3600", nullptr, kVod, 0},
      {"on-demand reads vstat", "3600", "120", kVod, 120},
      {"negative", "-5", nullptr, kLive, -5},
      {"digits up to the first other character", "12abc", nullptr, kLive, 12},
      {"empty value", "", nullptr, kLive, 0},
      {"not a number", "abc", nullptr, kLive, 0},
      {"surrounding blanks", "  42  ", nullptr, kLive, 42},
      {"beyond 32 bits", "8589934592", nullptr, kLive, 8589934592LL},
      {"no file", nullptr, nullptr, kLive, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    kivtest::TempPrefix prefix;
    if (c.stat) {
      ASSERT_TRUE(plat::WritePrivateProfileString("stat", "totalusedsec", c.stat, kStatisticsFile));
    }
    if (c.vstat) {
      ASSERT_TRUE(
          plat::WritePrivateProfileString("vstat", "totalusedsec", c.vstat, kStatisticsFile));
    }
    COfflineService service(c.flags, 936);
    CChannelStore store;
    store.Viewer().SetUsedSeconds(777);
    EXPECT_EQ(ReadUsedSeconds(store, service.IsLive()), c.expected);
    EXPECT_EQ(store.Viewer().UsedSeconds(), c.expected);
  }
}

TEST(ReadUsedSeconds, IsReadFreshEachTime) {
  kivtest::TempPrefix prefix;
  COfflineService service(kLive, 936);
  CChannelStore store;
  ASSERT_TRUE(plat::WritePrivateProfileString("stat", "totalusedsec", "10", kStatisticsFile));
  EXPECT_EQ(ReadUsedSeconds(store, service.IsLive()), 10);
  ASSERT_TRUE(plat::WritePrivateProfileString("stat", "totalusedsec", "99999", kStatisticsFile));
  EXPECT_EQ(ReadUsedSeconds(store, service.IsLive()), 99999);
}

// Read again for each hidden channel: a change to the file is seen once the
// clock has moved on, and every read also sets the store's use time.
TEST(UsedSecondsReader, ReadsAgainOnceTheClockHasMoved) {
  kivtest::TempPrefix prefix;
  struct ManualClock {
    ManualClock() { plat::UseManualClock(5000); }
    ~ManualClock() { plat::UseRealClock(); }
  } clock;
  COfflineService service(kLive, 936);
  CChannelStore store;
  ASSERT_TRUE(plat::WritePrivateProfileString("stat", "totalusedsec", "10", kStatisticsFile));
  UsedSecondsReader reader(store, service.IsLive());
  EXPECT_EQ(reader.Read(), 10);
  ASSERT_TRUE(plat::WritePrivateProfileString("stat", "totalusedsec", "20", kStatisticsFile));
  store.Viewer().SetUsedSeconds(-1);
  EXPECT_EQ(reader.Read(), 10) << "the same millisecond as the last read";
  EXPECT_EQ(store.Viewer().UsedSeconds(), 10);
  plat::AdvanceManualClock(1);
  EXPECT_EQ(reader.Read(), 20);
  EXPECT_EQ(store.Viewer().UsedSeconds(), 20);
  // A reader of its own reads at once, whatever the clock.
  ASSERT_TRUE(plat::WritePrivateProfileString("stat", "totalusedsec", "30", kStatisticsFile));
  EXPECT_EQ(UsedSecondsReader(store, service.IsLive()).Read(), 30);
  EXPECT_EQ(store.Viewer().UsedSeconds(), 30);
}

TEST(CodePage, OverrideWinsOverTheSystem) {
  struct Case {
    const char* acp;  // null = no "Tesmora.ini"
    uint32_t systemCodePage;
    uint32_t expected;
    bool chinese;
  } cases[] = {
      {nullptr, 936, 936, true},  {nullptr, 1252, 1252, false}, {"950", 1252, 950, true},
      {"1252", 936, 1252, false}, {"0", 950, 950, true},        {"junk", 936, 936, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.acp ? c.acp : "(none)");
    kivtest::TempPrefix prefix(c.systemCodePage);
    if (!prefix.CodePageApplies()) continue;  // another code page's pass has it
    if (c.acp) {
      ASSERT_TRUE(plat::WritePrivateProfileString("lang", "ACP", c.acp, "Tesmora.ini"));
    }
    COfflineService service(kLive, 0);
    EXPECT_EQ(service.GetCodePage(), c.expected);
    EXPECT_EQ(IsChineseCodePage(service.GetCodePage()), c.chinese);
    EXPECT_EQ(IsChineseCodePage(c.expected), c.chinese);
  }
}

TEST(CodePage, SystemCodePageIsAskedOnce) {
  uint32_t first;
  // Declared outside the inner scope so that the same setting lives on after the system's code
  // page has changed.
  CodePageSetting setting(0);
  {
    kivtest::TempPrefix prefix(950);
    KIV_SKIP_UNLESS_CODE_PAGE(prefix);
    first = setting.Get();
  }
  kivtest::TempPrefix prefix(1252);
  EXPECT_EQ(first, 950u);
  // Still 950 under a system of 1252: the first Get settled the answer.
  EXPECT_EQ(setting.Get(), 950u);
}

}  // namespace
