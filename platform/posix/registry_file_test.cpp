// The registry store file: a line that cannot be read is skipped and reported,
// the other values are kept, and a store that was not read whole is never
// written back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/file.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/testing/temp_prefix.h"

namespace plat {
namespace {

// Gives the value as exactly the bytes QueryValue counts, so a stored terminating zero is part of
// the result. The two failure texts tell a missing key from a missing value within one EXPECT_EQ.
std::string Get(const char* key, const char* name) {
  RegKey k;
  if (k.Open(key) != ERROR_SUCCESS) return "<no key>";
  char buf[64] = {};
  uint32_t type = 0, size = sizeof buf - 1;
  if (k.QueryValue(name, &type, buf, &size) != ERROR_SUCCESS) return "<no value>";
  return std::string(buf, size);
}

// The first four lines fail in ParseType or for want of a colon: letters, an empty field, no colon
// at all, and eleven digits where ten is the limit. The fifth has no second quote, and the last
// starts with neither '[', '"' nor "@=".
TEST(RegistryFile, ABadLineIsSkippedAndReportedAndTheStoreIsNotRewritten) {
  struct Case {
    const char* line;
    const char* reason;
  } cases[] = {
      {"\"Timeout\"=abc:5", "the type is not a number"},
      {"\"Timeout\"=:5", "the type is not a number"},
      {"\"Timeout\"=1", "the type is not a number"},
      {"\"Timeout\"=99999999999:5", "the type is not a number"},
      {"\"Timeout=1:5", "a value name without its closing '\"='"},
      {"Timeout=1:5", "neither a key nor a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    kivtest::TempPrefix prefix;
    const std::string text = std::string("KIVREG 1\n[Zelvo.VORL]\n@=1:/opt/libvorl.so\\x00\n") +
                             c.line + "\n\"Source\"=1:http://s/\\x00\n[zelvo\\x5CXMLFactory]\r\n" +
                             "@=1:/opt/libzmod.so\\x00\r\n";
    const std::string file = prefix.WriteFile("registry.reg", text);
    // 15 characters and the stored zero make 16; the explicit length keeps the literal from ending
    // at that zero.
    EXPECT_EQ(Get("Zelvo.VORL", nullptr), std::string("/opt/libvorl.so\0", 16));
    EXPECT_EQ(Get("Zelvo.VORL", "Source"), std::string("http://s/\0", 10));
    EXPECT_EQ(Get("zelvo\\XMLFactory", nullptr), std::string("/opt/libzmod.so\0", 16));
    auto problems = RegistryProblems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find(file + " line 4: " + c.reason), std::string::npos) << problems[0];
    // ShownLine escapes the quotes as \x22, so only the bare name can be searched for.
    EXPECT_NE(problems[0].find("Timeout"), std::string::npos) << problems[0];
    // Every change fails and leaves the file as it is.
    RegKey k;
    // The key already exists, yet Create fails: Modify checks for problems before it runs the
    // change.
    EXPECT_EQ(k.Create("Zelvo.VORL"), ERROR_BADDB);
    EXPECT_EQ(RegDeleteTree("Zelvo.VORL"), ERROR_BADDB);
    std::string after;
    ASSERT_TRUE(ReadWholeFile(FromNativePath(file), &after));
    EXPECT_EQ(after, text);
  }
}

TEST(RegistryFile, AValueOutsideAnyKeyAndAnUnclosedKeyAreReported) {
  kivtest::TempPrefix prefix;
  prefix.WriteFile(
      "registry.reg",
      "KIVREG 1\n\"Early\"=1:x\n[Good]\n@=1:g\n[Unclosed\n\"Lost\"=1:y\n[Next]\n@=1:n\n");
  EXPECT_EQ(Get("Good", nullptr), "g");
  EXPECT_EQ(Get("Next", nullptr), "n");
  EXPECT_EQ(Get("Good", "Lost"), "<no value>");  // not put in the key before
  auto problems = RegistryProblems();
  // The unclosed key accounts for two of the three: its own line, and the value after it, which
  // has no current key because Parse clears it.
  ASSERT_EQ(problems.size(), 3u);
  EXPECT_NE(problems[0].find("line 2: a value outside any key"), std::string::npos);
  EXPECT_NE(problems[1].find("line 5: a key line without its closing ']'"), std::string::npos);
  EXPECT_NE(problems[2].find("line 6: a value outside any key"), std::string::npos);
}

TEST(RegistryFile, AStoreThatCannotBeReadIsNeverReplaced) {
  kivtest::TempPrefix prefix;
  const std::string file = prefix.dir() + "/registry.reg";
  // stat succeeds on a directory, so this is not taken for a missing file, which would count as an
  // empty, writable store.
  ASSERT_EQ(mkdir(file.c_str(), 0700), 0);  // not readable as a file, even for root
  auto problems = RegistryProblems();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find(file + ": cannot be read"), std::string::npos) << problems[0];
  RegKey k;
  EXPECT_EQ(k.Create("Zelvo.VORL"), ERROR_BADDB);
  EXPECT_TRUE(IsDirectory(FromNativePath(file)));
}

TEST(RegistryFile, AStoreReadWholeHasNoProblemsAndIsWritten) {
  kivtest::TempPrefix prefix;
  // ENOENT gives an empty store without problems, which is what lets the first Create write the
  // file.
  EXPECT_TRUE(RegistryProblems().empty());  // no file yet
  RegKey k;
  ASSERT_EQ(k.Create("Zelvo.VORL"), ERROR_SUCCESS);
  ASSERT_EQ(k.SetString("Source", "x"), ERROR_SUCCESS);
  EXPECT_TRUE(RegistryProblems().empty());
  // SetString stores size() + 1 bytes, so "x" reads back as two.
  EXPECT_EQ(Get("Zelvo.VORL", "Source"), std::string("x\0", 2));
}

}  // namespace
}  // namespace plat
