// The POSIX backend's own rules: the prefix's system.ini fixes the code page,
// paths are converted at the edge, and the sibling libraries have their POSIX
// file names. (On Windows the code page, the paths and the names are the
// system's.)
#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "platform/library.h"
#include "platform/paths.h"
#include "platform/testing/path_overrides.h"
#include "platform/testing/temp_prefix.h"

namespace plat {
namespace {

TEST(CodePage, PrefixFixesTheCodePage) {
  // The prefix's system.ini fixes the code page (on Windows it is the system's).
  {
    kivtest::TempPrefix p(950);
    EXPECT_EQ(GetACP(), 950u);
  }
  {
    kivtest::TempPrefix p(1252);
    EXPECT_EQ(GetACP(), 1252u);
  }
}

TEST(Paths, BackslashesBecomeSlashesButNotInsideDoubleByteCharacters) {
  kivtest::TempPrefix p(936);
  // 0x95 0x5C is one GBK character whose second byte is a backslash.
  EXPECT_EQ(ToNativePath("\\tmp\\a\x95\\b\\c"), "/tmp/a\x95\\b/c");
  EXPECT_EQ(ToNativePath("/already/native"), "/already/native");
  EXPECT_EQ(FromNativePath("/x/y"), "\\x\\y");
  EXPECT_EQ(GetWindowsDirectory(), FromNativePath(p.dir() + "/windows"));
  EXPECT_EQ(GetAppDataFolder(), FromNativePath(p.dir() + "/appdata/roaming"));
  p.WriteFile("system.ini", "[system]\nacp=936\nappdata=0\n");
  EXPECT_EQ(GetAppDataFolder(), "");
  SetExePathForTesting("\\opt\\host\\bin\\host");
  EXPECT_EQ(GetModuleFileName(nullptr), "\\opt\\host\\bin\\host");
  SetExePathForTesting("");
  EXPECT_NE(GetModuleFileName(nullptr).find("platform_tests"), std::string::npos);
}
TEST(Library, SiblingNamesAndFailedLoads) {
  EXPECT_EQ(PlatformLibraryName("vorl.dll"), "libvorl.so");
  EXPECT_EQ(PlatformLibraryName("ZMOD.DLL"), "libzmod.so");
  EXPECT_EQ(PlatformLibraryName("other.dll"), "other.dll");
  kivtest::TempPrefix p;
  EXPECT_EQ(LoadLibrary("\\nowhere\\zmod.dll"), nullptr);
  EXPECT_EQ(LoadLibrary("no_such_library_here.dll"), nullptr);
  EXPECT_EQ(LoadLibrary(nullptr), nullptr);
  // By name, a library of the system search path loads.
  HMODULE z = LoadLibrary("libz.so.1");
  ASSERT_NE(z, nullptr);
  EXPECT_NE(GetProcAddress(z, "inflate"), nullptr);
  EXPECT_EQ(GetProcAddress(z, "no_such_export"), nullptr);
  EXPECT_TRUE(FreeLibrary(z));
}
}  // namespace
}  // namespace plat
