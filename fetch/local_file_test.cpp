/*
 * Tests CLocalFile on real files in a temporary folder of its own for each test. Put and Contents
 * go around the class under test, preparing and inspecting files through the platform helpers,
 * while Sys turns a bare name into the full path that both sides use. Between them the tests cover
 * opening, positioned reads and writes, name lookup and sharing between several open objects.
 */
#include "fetch/local_file.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/file.h"
#include "platform/paths.h"
#include "platform/testing/path_overrides.h"
#include "platform/testing/temp_prefix.h"

namespace {

class LocalFileTest : public ::testing::Test {
 protected:
  std::string Sys(const std::string& name) const {
    return plat::FromNativePath(dir_.path() + "/" + name);
  }
  std::string Contents(const std::string& name) const {
    std::string s;
    plat::ReadWholeFile(Sys(name), &s);
    return s;
  }
  void Put(const std::string& name, const std::string& text) const {
    // A failed ASSERT_TRUE leaves only this helper; the calling test records the failure but runs
    // on.
    ASSERT_TRUE(plat::WriteWholeFileAtomic(Sys(name), text));
  }

  kivtest::TempPrefix prefix_;
  kivtest::TempDir dir_;
};

TEST_F(LocalFileTest, OpenForReadingNeedsAnExistingFile) {
  CLocalFile f;
  EXPECT_FALSE(f.Open(Sys("missing.xml").c_str(), false));
  EXPECT_FALSE(f.IsOpen());
  // A failed Open leaves no path behind, so CurrentPath is not a record of the last attempt.
  EXPECT_EQ(f.CurrentPath(), "");
  EXPECT_FALSE(f.Open(nullptr, false));
  Put("a.xml", "hello");
  ASSERT_TRUE(f.Open(Sys("a.xml").c_str(), false));
  EXPECT_EQ(f.CurrentPath(), Sys("a.xml"));
  EXPECT_EQ(f.Size(), 5u);
  // Reading access only.
  EXPECT_FALSE(f.Write("x", 1, 0));
  EXPECT_EQ(Contents("a.xml"), "hello");
  f.Close();
  EXPECT_EQ(f.CurrentPath(), "");
  EXPECT_EQ(f.Size(), 0u);
}

TEST_F(LocalFileTest, OpenForWritingCreatesOrKeepsContents) {
  {
    // The inner scope destroys the writer before the contents are read and the file is opened
    // again.
    CLocalFile f;
    ASSERT_TRUE(f.Open(Sys("w.xml").c_str(), true));
    EXPECT_EQ(f.Size(), 0u);
    EXPECT_TRUE(f.Append("abc", 3));
    EXPECT_TRUE(f.Append("def", 3));
  }
  EXPECT_EQ(Contents("w.xml"), "abcdef");
  CLocalFile f;
  ASSERT_TRUE(f.Open(Sys("w.xml").c_str(), true));
  EXPECT_EQ(f.Size(), 6u);
  EXPECT_TRUE(f.SetLength(0));  // how composed copies are emptied
  EXPECT_EQ(f.Size(), 0u);
  f.Close();
  EXPECT_EQ(Contents("w.xml"), "");
}

TEST_F(LocalFileTest, WritePastTheEndExtendsFirst) {
  Put("e.bin", "0123456789");
  CLocalFile f;
  ASSERT_TRUE(f.Open(Sys("e.bin").c_str(), true));
  // The file has 10 bytes, so the gap from 10 to 99 is filled with 90 NULs and the size becomes
  // 100 + 3.
  ASSERT_TRUE(f.Write("XYZ", 3, 100));
  EXPECT_EQ(f.Size(), 103u);
  ASSERT_TRUE(f.Write("ab", 2, 4));  // inside: no change of size
  EXPECT_EQ(f.Size(), 103u);
  f.Close();
  std::string expected = "0123ab6789" + std::string(90, '\0') + "XYZ";
  EXPECT_EQ(Contents("e.bin"), expected);
}

TEST_F(LocalFileTest, RefusedWrites) {
  CLocalFile f;
  EXPECT_FALSE(f.Write("x", 1, 0));  // nothing open
  EXPECT_FALSE(f.Append("x", 1));
  EXPECT_FALSE(f.SetLength(0));
  ASSERT_TRUE(f.Open(Sys("r.bin").c_str(), true));
  EXPECT_FALSE(f.Write(nullptr, 1, 0));
  EXPECT_FALSE(f.Write("x", 0, 0));
  // Offset 0xFFFFFFFF plus one byte is 2^32, which would wrap to 0 in 32 bits.
  EXPECT_FALSE(f.Write("x", 1, 0xFFFFFFFFu));  // would end past 4 GiB
  // Refused writes must not have extended the file on the way.
  EXPECT_EQ(f.Size(), 0u);
}

TEST_F(LocalFileTest, ReadCases) {
  Put("r.txt", "abcdefghij");
  CLocalFile f;
  ASSERT_TRUE(f.Open(Sys("r.txt").c_str(), false));
  char buf[32] = {};
  struct {
    void* buffer;
    uint32_t length, offset;
    std::string expected;
  } cases[] = {
      {buf, 10, 0, "abcdefghij"}, {buf, 4, 3, "defg"}, {buf, 30, 7, "hij"}, {buf, 5, 10, ""},
      {buf, 5, 1000, ""},         {nullptr, 5, 0, ""}, {buf, 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    uint32_t n = f.Read(c.buffer, c.length, c.offset);
    // Only the n bytes reported are compared, since buf still holds what earlier cases read.
    EXPECT_EQ(std::string(buf, n), c.expected);
  }
  f.Close();
  EXPECT_EQ(f.Read(buf, 5, 0), 0u);
}

TEST_F(LocalFileTest, ExistsOnlyForFiles) {
  Put("f.xml", "x");
  ASSERT_TRUE(plat::CreateDirectory(Sys("sub")));
  CLocalFile f;
  EXPECT_TRUE(f.Exists(Sys("f.xml").c_str()));
  EXPECT_FALSE(f.Exists(Sys("sub").c_str()));
  EXPECT_FALSE(f.Exists(Sys("nothing").c_str()));
  EXPECT_FALSE(f.Exists(nullptr));
  EXPECT_FALSE(f.Open(Sys("sub").c_str(), false));
}

TEST_F(LocalFileTest, BareNamesUseTheBaseFolder) {
  Put("bare.xml", "base");
  // Cuts off the separator at the end of Sys(""), because the base folder is passed without one.
  CLocalFile given(Sys("").substr(0, Sys("").size() - 1).c_str());
  EXPECT_TRUE(given.Exists("bare.xml"));
  ASSERT_TRUE(given.Open("bare.xml", false));
  EXPECT_EQ(given.CurrentPath(), Sys("bare.xml"));

  // Default: the host executable's folder, without its trailing backslash.
  plat::SetExePathForTesting(Sys("host.exe"));
  CLocalFile byExe;
  // The override is removed before the first lookup, so the lookups below succeed only if the
  // constructor has already fixed the folder.
  plat::SetExePathForTesting("");
  EXPECT_TRUE(byExe.Exists("bare.xml"));
  ASSERT_TRUE(byExe.Open("bare.xml", false));
  EXPECT_EQ(byExe.CurrentPath(), Sys("bare.xml"));
}

TEST_F(LocalFileTest, OthersMayReadButNotWrite) {
  Put("s.xml", "shared");
  CLocalFile writer, reader1, reader2;
  ASSERT_TRUE(writer.Open(Sys("s.xml").c_str(), true));
  // A file still held for writing cannot be opened for reading.
  EXPECT_FALSE(reader1.Open(Sys("s.xml").c_str(), false));
  writer.Close();
  ASSERT_TRUE(reader1.Open(Sys("s.xml").c_str(), false));
  EXPECT_TRUE(reader2.Open(Sys("s.xml").c_str(), false));
  // Two readers coexist, but each of them keeps writers out.
  EXPECT_FALSE(writer.Open(Sys("s.xml").c_str(), true));
}

}  // namespace
