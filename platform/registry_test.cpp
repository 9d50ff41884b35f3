/*
 * Exercises the registry through its public calls, each test in a temporary prefix of its own so
 * that no keys carry over. Values are written through one RegKey and read back through another,
 * which takes them through the store rather than through state in the object. Tree deletion is
 * checked against parents and similarly named siblings.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/file.h"
#include "platform/paths.h"
#include "platform/testing/temp_prefix.h"

namespace plat {
namespace {

// Reads a value into a 64-byte buffer. A failure comes back as the code in angle brackets, so a
// failed comparison shows the reason.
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
    // Holds a zero byte and the characters that have a meaning in the POSIX store's text format,
    // so both length and escaping are tested.
    const char bin[] = {1, 0, 2, '"', ']', '\n'};
    ASSERT_EQ(k.SetValue("odd", REG_BINARY, bin, sizeof bin), ERROR_SUCCESS);
  }
  RegKey k;
  ASSERT_EQ(k.Open("zelvo.vorl"), ERROR_SUCCESS);  // names are case-insensitive
  EXPECT_EQ(QueryString(k, nullptr), "\\opt\\vorl\\libvorl.so");
  EXPECT_EQ(QueryString(k, "COUNTRY"), "CN");
  uint32_t type = 0, size = 0;
  // A null buffer asks for the size alone: "CN" plus its zero is 3, one more than the small buffer
  // below can take.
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
  // Shares the leading text "CLSID\{A" with the deleted key, so a plain prefix match without the
  // separator would remove it too.
  ASSERT_EQ(k.Create("CLSID\\{AB}"), ERROR_SUCCESS);
  EXPECT_TRUE(RegKeyExists("CLSID\\{A}"));  // parents exist
  EXPECT_EQ(RegDeleteTree("clsid\\{a}"), ERROR_SUCCESS);
  EXPECT_FALSE(RegKeyExists("CLSID\\{A}\\InprocServer32"));
  EXPECT_FALSE(RegKeyExists("CLSID\\{A}"));
  EXPECT_TRUE(RegKeyExists("CLSID\\{AB}"));  // a sibling with the same prefix stays
  EXPECT_TRUE(RegKeyExists("CLSID"));
  EXPECT_EQ(RegDeleteTree("CLSID\\{A}"), ERROR_FILE_NOT_FOUND);
}

}  // namespace
}  // namespace plat
