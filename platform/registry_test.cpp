#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/file.h"
#include "platform/paths.h"
#include "platform/testing/temp_prefix.h"

namespace plat {
namespace {

std::string QueryString(const RegKey& k, const char* name, LONG* rc = nullptr) {
  char buf[64] = {};
  uint32_t type = 0, size = sizeof buf;
  LONG r = k.QueryValue(name, &type, buf, &size);
  if (rc) *rc = r;
  return r == ERROR_SUCCESS ? std::string(buf) : "<" + std::to_string(r) + ">";
}

TEST(Registry, RoundTripWithDefaultAndNamedValues) {
  kivtest::TempPrefix prefix;
  {
    RegKey k;
    ASSERT_EQ(k.Create("Zelvo.VORL"), ERROR_SUCCESS);
    ASSERT_EQ(k.SetString(nullptr, "\\opt\\vorl\\libvorl.so"), ERROR_SUCCESS);
    ASSERT_EQ(k.SetString("country", "CN"), ERROR_SUCCESS);
    const char bin[] = {1, 0, 2, '"', ']', '\n'};
    ASSERT_EQ(k.SetValue("odd", REG_BINARY, bin, sizeof bin), ERROR_SUCCESS);
  }
  RegKey k;
  ASSERT_EQ(k.Open("zelvo.vorl"), ERROR_SUCCESS);  // names are case-insensitive
  EXPECT_EQ(QueryString(k, nullptr), "\\opt\\vorl\\libvorl.so");
  EXPECT_EQ(QueryString(k, "COUNTRY"), "CN");
  uint32_t type = 0, size = 0;
  ASSERT_EQ(k.QueryValue("country", &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 3u);  // includes the terminating zero
  char small[2];
  size = sizeof small;
  EXPECT_EQ(k.QueryValue("country", &type, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 3u);
  char bin[16];
  size = sizeof bin;
  ASSERT_EQ(k.QueryValue("odd", &type, bin, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_BINARY);
  ASSERT_EQ(size, 6u);
  EXPECT_EQ(std::memcmp(bin, "\x01\x00\x02\"]\n", 6), 0);
  LONG rc;
  QueryString(k, "missing", &rc);
  EXPECT_EQ(rc, ERROR_FILE_NOT_FOUND);
  RegKey none;
  EXPECT_EQ(none.Open("Nope"), ERROR_FILE_NOT_FOUND);
}

TEST(Registry, DeleteTreeRemovesSubkeysOnly) {
  kivtest::TempPrefix prefix;
  RegKey k;
  ASSERT_EQ(k.Create("CLSID\\{A}\\InprocServer32"), ERROR_SUCCESS);
  ASSERT_EQ(k.Create("CLSID\\{AB}"), ERROR_SUCCESS);
  EXPECT_TRUE(RegKeyExists("CLSID\\{A}"));  // parents exist
  EXPECT_EQ(RegDeleteTree("clsid\\{a}"), ERROR_SUCCESS);
  EXPECT_FALSE(RegKeyExists("CLSID\\{A}\\InprocServer32"));
  EXPECT_FALSE(RegKeyExists("CLSID\\{A}"));
  EXPECT_TRUE(RegKeyExists("CLSID\\{AB}"));  // a sibling with the same prefix stays
  EXPECT_TRUE(RegKeyExists("CLSID"));
  EXPECT_EQ(RegDeleteTree("CLSID\\{A}"), ERROR_FILE_NOT_FOUND);
}

// A reader in another process sees either the old or the new store, never a
// torn one, while this process rewrites it many times.
TEST(Registry, WritesReplaceTheStoreAtomically) {
  kivtest::TempPrefix prefix;
  RegKey k;
  ASSERT_EQ(k.Create("Zelvo.VORL"), ERROR_SUCCESS);
  std::string big(3000, 'x');
  ASSERT_EQ(k.SetString("v", big + "0"), ERROR_SUCCESS);
  pid_t pid = fork();
  if (pid == 0) {
    int bad = 0;
    for (int i = 0; i < 400; ++i) {
      RegKey r;
      if (r.Open("Zelvo.VORL") != ERROR_SUCCESS) {
        ++bad;
        continue;
      }
      char buf[4096];
      uint32_t type, size = sizeof buf;
      if (r.QueryValue("v", &type, buf, &size) != ERROR_SUCCESS || size != 3002 ||
          std::string(buf, 3000) != std::string(3000, 'x'))
        ++bad;
    }
    _exit(bad == 0 ? 0 : 1);
  }
  for (int i = 1; i < 60; ++i) k.SetString("v", big + std::to_string(i % 10));
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace plat
