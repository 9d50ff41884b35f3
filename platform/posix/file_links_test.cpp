// Files at names this layer makes are never written through a symbolic link
// planted there, and settings files and folders are the owner's only.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/file.h"
#include "platform/paths.h"
#include "platform/testing/temp_prefix.h"

namespace plat {
namespace {

std::string Slurp(const std::string& native) {
  std::string s;
  if (!ReadWholeFile(FromNativePath(native), &s)) return "<unreadable>";
  return s;
}

bool IsLink(const std::string& native) {
  struct stat st;
  return lstat(native.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

mode_t ModeOf(const std::string& native) {
  struct stat st;
  return stat(native.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

TEST(FileLinks, AtomicWriteNeverWritesThroughAPlantedLink) {
  kivtest::TempDir d;
  const std::string victim = d.path() + "/victim";
  const std::string target = d.path() + "/settings.reg";
  ASSERT_TRUE(WriteWholeFileAtomic(FromNativePath(victim), "precious"));
  // Links at the file itself and at the temporary names an earlier version
  // used (FILE.tmp<pid>_<n>).
  ASSERT_EQ(symlink(victim.c_str(), target.c_str()), 0);
  for (int n = 0; n < 32; ++n) {
    std::string tmp = target + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(n);
    ASSERT_EQ(symlink(victim.c_str(), tmp.c_str()), 0);
  }
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(WriteWholeFileAtomic(FromNativePath(target), "new settings"));
  }
  EXPECT_EQ(Slurp(victim), "precious");
  EXPECT_FALSE(IsLink(target));  // the link was replaced, not followed
  EXPECT_EQ(Slurp(target), "new settings");
}

TEST(FileLinks, OpenWithoutFollowingRefusesALinkAndCreateNewRefusesAnyName) {
  kivtest::TempDir d;
  const std::string victim = d.path() + "/victim";
  const std::string log = d.path() + "/channellist_dn.log";
  const std::string dangling = d.path() + "/live_list1.xml";
  ASSERT_TRUE(WriteWholeFileAtomic(FromNativePath(victim), "precious"));
  ASSERT_EQ(symlink(victim.c_str(), log.c_str()), 0);
  ASSERT_EQ(symlink((d.path() + "/nowhere").c_str(), dangling.c_str()), 0);

  File f;
  EXPECT_FALSE(f.Open(FromNativePath(log), GENERIC_WRITE, 0, OPEN_ALWAYS, OPEN_NO_SYMLINK));
  EXPECT_EQ(LastError(), ERROR_ACCESS_DENIED);
  // CREATE_NEW refuses a name that is taken, by a dangling link too.
  EXPECT_FALSE(f.Open(FromNativePath(dangling), GENERIC_WRITE, 0, CREATE_NEW));
  EXPECT_EQ(LastError(), ERROR_FILE_EXISTS);
  EXPECT_FALSE(PathExists(FromNativePath(d.path() + "/nowhere")));
  EXPECT_EQ(Slurp(victim), "precious");

  // A plain file opens and appends as before.
  const std::string plain = d.path() + "/plain.log";
  ASSERT_TRUE(f.Open(FromNativePath(plain), GENERIC_WRITE, 0, OPEN_ALWAYS, OPEN_NO_SYMLINK));
  f.Close();
  ASSERT_TRUE(f.Open(FromNativePath(plain), GENERIC_WRITE, 0, OPEN_ALWAYS, OPEN_NO_SYMLINK));
  uint32_t n = 0;
  EXPECT_TRUE(f.Write("x", 1, &n));
}

TEST(FileLinks, SettingsFilesAndFoldersAreTheOwnersOnly) {
  kivtest::TempDir d;
  const mode_t old = umask(022);
  const std::string folder = d.path() + "/a/b";
  EXPECT_TRUE(CreateDirectories(FromNativePath(folder)));
  EXPECT_EQ(ModeOf(d.path() + "/a"), 0700u);
  EXPECT_EQ(ModeOf(folder), 0700u);
  const std::string settings = folder + "/registry.reg";
  ASSERT_TRUE(WriteWholeFileAtomic(FromNativePath(settings), "x", CREATE_OWNER_ONLY));
  EXPECT_EQ(ModeOf(settings), 0600u);
  // A file that was readable by others becomes the owner's when rewritten.
  ASSERT_EQ(chmod(settings.c_str(), 0644), 0);
  ASSERT_TRUE(WriteWholeFileAtomic(FromNativePath(settings), "y", CREATE_OWNER_ONLY));
  EXPECT_EQ(ModeOf(settings), 0600u);
  // Other files keep the umask's mode.
  ASSERT_TRUE(WriteWholeFileAtomic(FromNativePath(folder + "/list.xml"), "z"));
  EXPECT_EQ(ModeOf(folder + "/list.xml"), 0644u);
  File f;
  ASSERT_TRUE(
      f.Open(FromNativePath(folder + "/own"), GENERIC_WRITE, 0, CREATE_NEW, CREATE_OWNER_ONLY));
  EXPECT_EQ(ModeOf(folder + "/own"), 0600u);
  umask(old);
}

}  // namespace
}  // namespace plat
