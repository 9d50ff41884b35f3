#include "platform/file.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/paths.h"
#include "platform/testing/temp_prefix.h"

namespace plat {
namespace {

std::string PathIn(const kivtest::TempDir& d, const char* name) {
  return FromNativePath(d.path()) + "\\" + name;
}

struct ShareCase {
  uint32_t firstAccess, firstShare, secondAccess, secondShare;
  bool secondOpens;
};

TEST(FileSharing, RulesBetweenTwoOpensInOneProcess) {
  const uint32_t R = GENERIC_READ, W = GENERIC_WRITE, SR = FILE_SHARE_READ;
  const ShareCase cases[] = {
      {W, 0, W, 0, false},                          // the log: nobody else while open
      {W, 0, R, SR, false},                         // no sharing refuses readers too
      {R | W, SR, R, SR | FILE_SHARE_WRITE, true},  // a reader that tolerates the writer
      {R | W, SR, R, SR, false},                    // a reader that refuses writers meets one
      {R | W, SR, R | W, SR, false},                // but no second writer
      {R, SR, R, SR, true},                         // readers together
      {R, SR, R | W, SR, false},                    // reader did not share write
      {R, SR | FILE_SHARE_WRITE, R | W, SR, true},  // reader shared write
      {R, SR | FILE_SHARE_WRITE, R | W, 0, false},  // writer refuses the reader
  };
  kivtest::TempDir d;
  std::string p = PathIn(d, "f.txt");
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    File a, b;
    ASSERT_TRUE(a.Open(p, c.firstAccess, c.firstShare, OPEN_ALWAYS)) << i;
    bool opened = b.Open(p, c.secondAccess, c.secondShare, OPEN_ALWAYS);
    EXPECT_EQ(opened, c.secondOpens) << "case " << i;
    if (!opened) {
      EXPECT_EQ(LastError(), ERROR_SHARING_VIOLATION);
    }
    a.Close();
    // Once the first is closed the second always opens.
    EXPECT_TRUE(b.Open(p, c.secondAccess, c.secondShare, OPEN_ALWAYS)) << i;
  }
}

TEST(Files, ReadWriteSeekSizeSetEndLock) {
  kivtest::TempDir d;
  std::string p = PathIn(d, "data.bin");
  File f;
  ASSERT_FALSE(f.Open(p, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
  EXPECT_EQ(LastError(), ERROR_FILE_NOT_FOUND);
  ASSERT_TRUE(f.Open(p, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS));
  uint32_t n = 0;
  ASSERT_TRUE(f.Write("hello world", 11, &n));
  EXPECT_EQ(n, 11u);
  uint64_t size = 0;
  ASSERT_TRUE(f.Size(&size));
  EXPECT_EQ(size, 11u);
  uint64_t pos = 0;
  ASSERT_TRUE(f.Seek(5, FILE_BEGIN, &pos));
  EXPECT_EQ(pos, 5u);
  ASSERT_TRUE(f.SetEnd());
  ASSERT_TRUE(f.Size(&size));
  EXPECT_EQ(size, 5u);
  EXPECT_TRUE(f.LockRange(0, 5));
  EXPECT_TRUE(f.UnlockRange(0, 5));
  f.Seek(0, FILE_BEGIN, nullptr);
  char buf[16] = {};
  ASSERT_TRUE(f.Read(buf, sizeof buf, &n));
  EXPECT_EQ(std::string(buf, n), "hello");
  f.Close();
  // CREATE_NEW refuses an existing file; TRUNCATE_EXISTING empties it.
  EXPECT_FALSE(f.Open(p, GENERIC_WRITE, 0, CREATE_NEW));
  ASSERT_TRUE(f.Open(p, GENERIC_WRITE, 0, TRUNCATE_EXISTING));
  ASSERT_TRUE(f.Size(&size));
  EXPECT_EQ(size, 0u);
}

TEST(Files, AttributesAndFolders) {
  kivtest::TempDir d;
  std::string dir = PathIn(d, "a\\b\\c");
  EXPECT_EQ(GetFileAttributes(dir), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(CreateDirectories(dir));
  EXPECT_TRUE(IsDirectory(dir));
  EXPECT_FALSE(CreateDirectory(dir));
  EXPECT_EQ(LastError(), ERROR_ALREADY_EXISTS);
  File f;
  EXPECT_FALSE(f.Open(dir, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));  // a folder
  ASSERT_TRUE(WriteWholeFileAtomic(dir + "\\x.txt", "abc"));
  // A plain file: not a folder (Windows adds the archive bit, elsewhere it is
  // FILE_ATTRIBUTE_NORMAL).
  uint32_t attrs = GetFileAttributes(dir + "\\x.txt");
  EXPECT_NE(attrs, INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(attrs & FILE_ATTRIBUTE_DIRECTORY, 0u);
  std::string back;
  ASSERT_TRUE(ReadWholeFile(dir + "\\x.txt", &back));
  EXPECT_EQ(back, "abc");
}

}  // namespace
}  // namespace plat
