#include "platform/ini.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/crt.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/testing/path_overrides.h"
#include "platform/testing/temp_prefix.h"

namespace plat {
namespace {

TEST(Ini, IntegerReadsFollowTheProfileRules) {
  kivtest::TempPrefix prefix;
  prefix.WriteWindowsFile("Tesmora.ini",
                          "; comment\n[lang]\nACP = 950\n[Numbers]\nplain=12\ntrail=12abc\n"
                          "neg=-5\nspace=   7\nword=abc\nempty=\nplus=+3\nfirst=1\nfirst=2\n");
  struct Case {
    const char* section;
    const char* key;
    int32_t expected;
  } cases[] = {
      {"lang", "ACP", 950},     {"LANG", "acp", 950},     {"Numbers", "plain", 12},
      {"Numbers", "trail", 12}, {"Numbers", "neg", -5},   {"Numbers", "space", 7},
      {"Numbers", "word", 0},   {"Numbers", "empty", -1}, {"Numbers", "plus", 3},
      {"Numbers", "first", 1},  {"Numbers", "none", -1},  {"NoSection", "plain", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetPrivateProfileInt(c.section, c.key, -1, "Tesmora.ini"), c.expected)
        << c.section << "/" << c.key;
  }
  EXPECT_EQ(GetPrivateProfileInt("lang", "ACP", 77, "missing.ini"), 77);
}

TEST(Ini, WideStringReadWithDefaultAndCut) {
  kivtest::TempPrefix prefix;
  prefix.WriteWindowsFile("kivnetwork.ini", "[stat]\ntotalusedsec=3600\n[vstat]\nx=\"quoted\"\n");
  wchar_t buf[260];
  EXPECT_EQ(GetPrivateProfileStringW(L"stat", L"totalusedsec", L"0", buf, 260, L"kivnetwork.ini"),
            4u);
  EXPECT_EQ(Wtoi64(buf), 3600);
  EXPECT_EQ(GetPrivateProfileStringW(L"vstat", L"totalusedsec", L"0", buf, 260, L"kivnetwork.ini"),
            1u);
  EXPECT_EQ(std::wstring(buf), L"0");
  EXPECT_EQ(GetPrivateProfileStringW(L"vstat", L"x", L"", buf, 260, L"kivnetwork.ini"), 6u);
  EXPECT_EQ(std::wstring(buf), L"quoted");
  EXPECT_EQ(GetPrivateProfileStringW(L"stat", L"totalusedsec", L"0", buf, 3, L"kivnetwork.ini"),
            2u);
  EXPECT_EQ(std::wstring(buf), L"36");
}

TEST(Ini, ChangedFileIsSeenAtTheNextRead) {
  kivtest::TempPrefix prefix;
  std::string file = FromNativePath(prefix.dir()) + "\\conf\\kivcdn_config.ini";
  EXPECT_EQ(GetPrivateProfileInt("Debug", "open_channellist_log", 0, file.c_str()), 0);
  ASSERT_TRUE(WritePrivateProfileString("Debug", "open_channellist_log", "1", file.c_str()));
  EXPECT_EQ(GetPrivateProfileInt("Debug", "open_channellist_log", 0, file.c_str()), 1);
  ASSERT_TRUE(WritePrivateProfileString("debug", "OPEN_CHANNELLIST_LOG", "0", file.c_str()));
  EXPECT_EQ(GetPrivateProfileInt("Debug", "open_channellist_log", 5, file.c_str()), 0);
  ASSERT_TRUE(WritePrivateProfileString("Other", "k", "v", file.c_str()));
  char buf[8];
  EXPECT_EQ(GetPrivateProfileStringA("other", "K", "", buf, sizeof buf, file.c_str()), 1u);
  EXPECT_EQ(GetPrivateProfileInt("Debug", "open_channellist_log", 5, file.c_str()), 0);
}

// A write keeps the file readable as it was: its byte-order mark, its
// encoding and its line ends; the key is replaced in the first section.
TEST(Ini, WritesKeepTheFilesEncodingAndLineEnds) {
  kivtest::TempPrefix prefix(936);
  std::string le = "\xFF\xFE";
  for (char c : std::string("[stat]\r\ntotalusedsec=5\r\nother=1\r\n")) {
    le += c;
    le += '\0';
  }
  struct Case {
    const char* name;
    std::string text;
    std::string head;  // the file still starts so
  } cases[] = {
      {"bom8.ini", "\xEF\xBB\xBF[stat]\r\ntotalusedsec=5\r\nother=1\r\n", "\xEF\xBB\xBF[stat]\r\n"},
      {"utf16le.ini", le, std::string("\xFF\xFE[\0s\0", 6)},
      {"cronly.ini", "[stat]\rtotalusedsec=5\rother=1\r", "[stat]\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = FromNativePath(prefix.WriteWindowsFile(c.name, c.text));
    ASSERT_TRUE(WritePrivateProfileString("stat", "totalusedsec", "99", path.c_str()));
    EXPECT_EQ(GetPrivateProfileInt("stat", "totalusedsec", -1, path.c_str()), 99);
    EXPECT_EQ(GetPrivateProfileInt("stat", "other", -1, path.c_str()), 1);
    ASSERT_TRUE(WritePrivateProfileString("vstat", "w", "\xA3\xB1", path.c_str()));
    wchar_t wbuf[16];
    std::wstring wpath(path.begin(), path.end());
    uint32_t n = GetPrivateProfileStringW(L"vstat", L"w", L"", wbuf, 16, wpath.c_str());
    EXPECT_EQ(std::wstring(wbuf, n), L"\uFF11");
    std::string back;
    ASSERT_TRUE(ReadWholeFile(path, &back));
    EXPECT_EQ(back.substr(0, c.head.size()), c.head);
  }
}

TEST(Ini, LeadByteAtALineEndTakesTheLineFeed) {
  // A lead byte of the code page takes the next byte into its character, even a
  // line feed, so the following line becomes part of the value; under 1252 the
  // same byte is a character of its own.
  kivtest::TempPrefix prefix(936);
  std::string path = FromNativePath(prefix.WriteWindowsFile("lead.ini", "[s]\nk=ab\x95\nnext=1\n"));
  char buf[32];
  uint32_t n = GetPrivateProfileStringA("s", "k", "", buf, sizeof buf, path.c_str());
  std::string value(buf, n);
  EXPECT_EQ(value.substr(0, 2), "ab");
  EXPECT_EQ(value.substr(value.size() - 6), "next=1");
  EXPECT_EQ(GetPrivateProfileInt("s", "next", -1, path.c_str()), -1);
#ifndef _WIN32
  // The broken pair comes back as its two bytes. (Wine's profile functions,
  // which the Windows build is tested on, give '?' for it instead.)
  EXPECT_EQ(value, "ab\x95\nnext=1");
  // The code page of a Windows process cannot change while it runs.
  prefix.WriteFile("system.ini", "[system]\nacp=1252\n");
  SetPrefixForTesting(prefix.dir());  // drops the cached code page
  EXPECT_EQ(GetPrivateProfileStringA("s", "k", "", buf, sizeof buf, path.c_str()), 3u);
  EXPECT_EQ(GetPrivateProfileInt("s", "next", -1, path.c_str()), 1);
#endif
}

}  // namespace
}  // namespace plat
