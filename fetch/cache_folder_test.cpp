/*
 * Checks both the path GetCacheFolder returns and the folders it leaves on disk, with the
 * application-data folder known, unknown, or blocked by a file. Each test creates a TempPrefix
 * first and arranges its state before the call, since the function looks up its base folder on
 * every call.
 */
#include "fetch/cache_folder.h"

#include <gtest/gtest.h>

#include "platform/file.h"
#include "platform/paths.h"
#include "platform/testing/path_overrides.h"
#include "platform/testing/temp_prefix.h"

namespace {

TEST(CacheFolder, UnderTheApplicationDataFolder) {
  kivtest::TempPrefix prefix;
  const std::string appData = plat::GetAppDataFolder();
  ASSERT_FALSE(appData.empty());
  // The level must be missing beforehand, or the later IsDirectory checks would not prove that the
  // call created it.
  EXPECT_FALSE(plat::IsDirectory(appData + "\\Zelvo"));
  const std::string folder = GetCacheFolder();
  EXPECT_EQ(folder, appData + "\\Zelvo\\CLCache");
  EXPECT_TRUE(plat::IsDirectory(appData + "\\Zelvo"));
  EXPECT_TRUE(plat::IsDirectory(folder));
  EXPECT_EQ(GetCacheFolder(), folder);  // existing folders are fine
  EXPECT_EQ(folder + "\\" + "channels_fixed.xml.gz",
            appData + "\\Zelvo\\CLCache\\channels_fixed.xml.gz");
}

TEST(CacheFolder, BesideTheExecutableWithoutApplicationData) {
  kivtest::TempPrefix prefix;
  prefix.WriteFile("system.ini", "[system]\nacp=936\nappdata=0\n");
  plat::SetPrefixForTesting(prefix.dir());  // drops cached INI contents
  ASSERT_EQ(plat::GetAppDataFolder(), "");
  const std::string bin = plat::FromNativePath(prefix.dir() + "/bin");
  ASSERT_TRUE(plat::CreateDirectory(bin));
  plat::SetExePathForTesting(bin + "\\host.exe");
  // "cache" is appended without a separator, so the expected path relies on GetExeDirectory ending
  // its result with a backslash.
  const std::string folder = GetCacheFolder();
  plat::SetExePathForTesting("");
  EXPECT_EQ(folder, bin + "\\cache");
  EXPECT_TRUE(plat::IsDirectory(folder));
}

TEST(CacheFolder, UncreatableFolderIsStillNamed) {
  kivtest::TempPrefix prefix;
  // A file where the "Zelvo" folder belongs: creation fails, the name stays.
  const std::string appData = plat::GetAppDataFolder();
  ASSERT_TRUE(plat::WriteWholeFileAtomic(appData + "\\Zelvo", "not a folder"));
  // The name is built from text alone, as GetCacheFolder ignores what CreateDirectory returns.
  EXPECT_EQ(GetCacheFolder(), appData + "\\Zelvo\\CLCache");
  EXPECT_FALSE(plat::IsDirectory(appData + "\\Zelvo\\CLCache"));
}

}  // namespace
