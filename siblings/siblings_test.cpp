/*
 * Checks the helpers behind the list downloads: building and redacting URLs, reading settings from
 * the registry, and whole-buffer gzip decompression. The settings test works in a temporary prefix
 * and rewrites one key between reads, while the FileUrl and Gunzip tests run through tables of
 * cases.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "fetch/gzip_test_support.h"
#include "platform/registry.h"
#include "platform/testing/temp_prefix.h"
#include "siblings/gunzip.h"
#include "siblings/settings.h"

namespace {

// A slash inside the name is encoded too, so "../etc/passwd" stays one path segment below the
// base; a single slash joins the two whether or not the base ends in one.
TEST(SiblingSettings, FileUrlEncodesEverythingButUnreservedBytes) {
  struct {
    const char* base;
    const char* name;
    const char* url;
  } cases[] = {
      {"http://h:1", "channels_fixed.xml.gz", "http://h:1/channels_fixed.xml.gz"},
      {"http://h:1/lists/", "a~b-c.gz", "http://h:1/lists/a~b-c.gz"},
      {"file:///srv", "../etc/passwd", "file:///srv/..%2Fetc%2Fpasswd"},
      {"http://h", "a b?c#d\\e", "http://h/a%20b%3Fc%23d%5Ce"},
      {"http://h", "\xc6\xb5", "http://h/%C6%B5"},
  };
  for (const auto& c : cases) EXPECT_EQ(sib::FileUrl(c.base, c.name), c.url) << c.name;
}

// An @ in the path or query does not mark credentials and must survive, as must text without a
// scheme.
TEST(SiblingSettings, RedactUrlHidesCredentials) {
  EXPECT_EQ(sib::RedactUrl("http://user:pw@host:8/x"), "http://***@host:8/x");
  EXPECT_EQ(sib::RedactUrl("https://host/a@b"), "https://host/a@b");
  EXPECT_EQ(sib::RedactUrl("file:///srv/lists"), "file:///srv/lists");
  EXPECT_EQ(sib::RedactUrl("http://u@h?q=@"), "http://***@h?q=@");
  EXPECT_EQ(sib::RedactUrl("no scheme@all"), "no scheme@all");
}

TEST(SiblingSettings, ReadsTheKeyWithDefaultsAndLimits) {
  kivtest::TempPrefix prefix;
  sib::Settings d = sib::ReadSettings("Zelvo.VORL");
  EXPECT_EQ(d.source, KIV_DEFAULT_SOURCE);
  EXPECT_EQ(d.connectTimeoutSec, 15);
  EXPECT_EQ(d.lowSpeedTimeSec, 30);
  EXPECT_EQ(d.totalTimeoutSec, 300);

  plat::RegKey k;
  ASSERT_EQ(k.Create("Zelvo.VORL"), ERROR_SUCCESS);
  k.SetString("source", "http://127.0.0.1:9/lists");
  k.SetString("connect_timeout", "7");
  // A DWORD is read as well as a string, and 100000 is cut to the limit of 3600.
  uint32_t big = 100000;
  k.SetValue("low_speed_time", plat::REG_DWORD, &big, sizeof big);
  k.SetString("total_timeout", "45");
  sib::Settings s = sib::ReadSettings("Zelvo.VORL");
  EXPECT_EQ(s.source, "http://127.0.0.1:9/lists");
  EXPECT_EQ(s.connectTimeoutSec, 7);
  EXPECT_EQ(s.lowSpeedTimeSec, 3600);
  EXPECT_EQ(s.totalTimeoutSec, 45);

  // Empty, negative, non-numeric and zero values give the default back rather than being clamped.
  k.SetString("source", "");
  k.SetString("connect_timeout", "-3");
  k.SetString("low_speed_time", "soon");
  k.SetString("total_timeout", "0");
  s = sib::ReadSettings("Zelvo.VORL");
  EXPECT_EQ(s.source, KIV_DEFAULT_SOURCE);
  EXPECT_EQ(s.connectTimeoutSec, 15);
  EXPECT_EQ(s.lowSpeedTimeSec, 30);
  EXPECT_EQ(s.totalTimeoutSec, 300);
}

TEST(SiblingGunzip, AcceptsOnlyCompleteStreams) {
  // 70000 bytes exceed Gunzip's 16384-byte chunk, so the output takes several passes.
  const std::string a(70000, 'a');
  const std::string b = "second member";
  const std::string gz = kivtest::Gzip(a);
  std::string bad = gz;
  // The trailer is four CRC bytes, then four length bytes, so the sixth byte from the end lies in
  // the CRC.
  bad[bad.size() - 6] ^= 0x55;  // the CRC-32
  struct {
    const char* what;
    std::string data;
    bool ok;
    std::string out;
  } cases[] = {
      {"one member", gz, true, a},
      {"two members", gz + kivtest::Gzip(b), true, a + b},
      {"trailing newline", gz + "\n", true, a},
      {"cut short", gz.substr(0, gz.size() - 9), false, ""},
      {"header only", gz.substr(0, 10), false, ""},
      {"bad crc", bad, false, ""},
      {"not gzip", "<?xml?>", false, ""},
      {"empty", "", false, ""},
  };
  for (const auto& c : cases) {
    // Preset so that a failing call is seen to clear it.
    std::string out = "stale";
    EXPECT_EQ(sib::Gunzip(c.data, &out, sib::kMaxText), c.ok) << c.what;
    EXPECT_EQ(out, c.out) << c.what;
  }
  std::string out;
  EXPECT_FALSE(sib::Gunzip(gz, &out, a.size() - 1));  // over the limit
  EXPECT_TRUE(out.empty());
}

}  // namespace
