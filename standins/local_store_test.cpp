#include "standins/local_store.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/testing/temp_prefix.h"

namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int FilesIn(const std::string& dir) {
  int n = 0;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') ++n;
    }
    closedir(d);
  }
  return n;
}

// A copy written ahead replaces the stored one only when committed; one that
// is not committed, or could not be written, leaves nothing behind.
TEST(SiblingLocalStore, APendingCopyReplacesTheStoredOneOnlyWhenCommitted) {
  kivtest::TempDir dir;
  const std::string stored = dir.path() + "/channels_fixed.xml.gz";
  ASSERT_TRUE(sib::StoreFile(stored, "old"));
  {
    sib::PendingFile copy(stored);
    ASSERT_TRUE(copy.Write("new"));
    EXPECT_EQ(Read(stored), "old");
    EXPECT_EQ(FilesIn(dir.path()), 2);  // the stored copy and the temporary file
  }
  EXPECT_EQ(Read(stored), "old");
  EXPECT_EQ(FilesIn(dir.path()), 1);

  {
    sib::PendingFile copy(stored);
    ASSERT_TRUE(copy.Write("new"));
    EXPECT_TRUE(copy.Commit());
    EXPECT_FALSE(copy.Commit());  // nothing left to commit
  }
  EXPECT_EQ(Read(stored), "new");
  EXPECT_EQ(FilesIn(dir.path()), 1);

  sib::PendingFile unwritten(stored);
  EXPECT_FALSE(unwritten.Commit());
  EXPECT_EQ(Read(stored), "new");

  sib::PendingFile nowhere(dir.path() + "/missing/channels_fixed.xml.gz");
  EXPECT_FALSE(nowhere.Write("text"));
  EXPECT_FALSE(nowhere.Commit());
  EXPECT_EQ(FilesIn(dir.path()), 1);
}

}  // namespace
