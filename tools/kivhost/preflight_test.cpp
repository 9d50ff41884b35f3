/*
 * Tests the choice of list files and the limits on sibling settings against temporary prefixes.
 * Each table row sets up a prefix of its own, writes the settings there, calls the preflight
 * function and searches the returned text for the parts that matter. The messages are matched by
 * fragments, so their other wording can change freely.
 */
#include "tools/kivhost/preflight.h"

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "platform/testing/temp_prefix.h"

namespace kivhost {
namespace {

TEST(ListChoice, NamesTheFilesAndWhereTheCodePageCameFrom) {
  // The rows cover the system's code page alone, then Tesmora.ini overriding it in both
  // directions. The last row also sets both family bits (1 | 4 | 8) and expects the live files.
  struct Case {
    uint32_t systemCodePage;
    const char* tesmora;  // [lang] ACP, or null
    long flags;
    const char* first;    // first file asked for
    const char* because;  // part of the reason
  } cases[] = {
      {936, nullptr, 1 | 4, "channels_frequentvary.xml.gz", "code page is 936 ("},
      {1252, nullptr, 1 | 4, "channels_frequentvary_en.xml.gz", "code page is 1252 ("},
      {1252, "950", 2 | 8, "vodchannels_frequentvary.xml.gz", "[lang] ACP=950 in "},
      {936, "1252", 1 | 4 | 8, "channels_frequentvary_en.xml.gz", "[lang] ACP=1252 in "},
  };
  for (const Case& c : cases) {
    // Made anew for each row, so that one row's Tesmora.ini does not decide the next row's code
    // page.
    kivtest::TempPrefix prefix(c.systemCodePage);
    if (!prefix.CodePageApplies()) continue;  // another run has that code page
    if (c.tesmora)
      prefix.WriteWindowsFile("Tesmora.ini", std::string("[lang]\r\nACP=") + c.tesmora + "\r\n");
    ListChoice choice = ChooseLists(c.flags);
    // Fatal on failure, because the next line indexes files.
    ASSERT_EQ(choice.files.size(), 3u);
    EXPECT_EQ(choice.files[0], c.first);
    const std::string said = choice.Describe();
    EXPECT_NE(said.find(c.first), std::string::npos) << said;
    EXPECT_NE(said.find(c.because), std::string::npos) << said;
    // The hint after 404s names the other set and the rule.
    const std::string hint = choice.NotFoundHint();
    // Index 2 is the "fixed" list, the last of the other set, so a hint that stopped after the
    // first names would fail.
    EXPECT_NE(hint.find(ListFiles(choice.vod, !choice.chinese)[2]), std::string::npos) << hint;
    EXPECT_NE(hint.find("936 or 950"), std::string::npos) << hint;
    EXPECT_NE(hint.find("ACP"), std::string::npos) << hint;
  }
}

TEST(ListChoice, NoFamilyAsksForNothing) {
  kivtest::TempPrefix prefix(936);
  // Only bit 0, a fetch path without a family.
  ListChoice choice = ChooseLists(1);
  EXPECT_TRUE(choice.files.empty());
  EXPECT_NE(choice.Describe().find("no list files"), std::string::npos);
  EXPECT_EQ(choice.NotFoundHint(), "");
}

TEST(Preflight, SettingsTheReadersCannotHoldAreNamed) {
  // The first row sits exactly on both limits and must pass; the next two go one byte over one
  // limit each, and the last breaks both at once.
  struct Case {
    size_t pathBytes, sourceBytes;
    bool path, source;  // named
  } cases[] = {
      {259, 2047, false, false},
      {260, 2047, true, false},
      {100, 2048, false, true},
      {300, 5000, true, true},
  };
  for (const Case& c : cases) {
    kivtest::TempPrefix prefix(936);
    plat::RegKey k;
    ASSERT_EQ(k.Create("Zelvo.VORL"), ERROR_SUCCESS);
    k.SetString(nullptr, "/" + std::string(c.pathBytes - 1, 'p'));
    k.SetString("source", "http://" + std::string(c.sourceBytes - 7, 's'));
    const std::string said = CheckSettingLengths("Zelvo.VORL", "file service");
    // Compared with the flag rather than just expected, so a setting within its limit must also
    // stay unnamed.
    EXPECT_EQ(said.find("file service path") != std::string::npos, c.path) << said;
    EXPECT_EQ(said.find("source URL") != std::string::npos, c.source) << said;
    if (c.path) {
      EXPECT_NE(said.find(std::to_string(c.pathBytes) + " bytes"), std::string::npos);
    }
    if (c.source) {
      EXPECT_NE(said.find(std::to_string(c.sourceBytes) + " bytes"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace kivhost
