/*
 * Runs DecodeAreaRules on encoded data and on handwritten Base64, and checks both outputs as well
 * as the result. The cases cover splitting into rules and parts, the cut at a zero byte, skipped
 * characters, incomplete last groups and the size limit. Outputs are often given old values first,
 * to show that success replaces them and failure keeps them.
 */
#include "channels/area_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "channels/test_support.h"

namespace {

using Rules = std::vector<std::vector<std::string>>;

TEST(DecodeAreaRules, SplitsRulesAndParts) {
  struct Case {
    std::string data;
    Rules rules;
  } cases[] = {
      {"a,b;c", {{"a", "b"}, {"c"}}},
      {"1,2;;3", {{"1", "2"}, {"3"}}},
      {";;", {}},
      {"", {}},
      {",,;x", {{}, {"x"}}},
      {",a,,b,", {{"a", "b"}}},
      {"beijing", {{"beijing"}}},
      {std::string("ab\0cd;e", 7), {{"ab"}}},               // up to the first zero byte
      {"\xb1\xb1\xbe\xa9,x", {{"\xb1\xb1\xbe\xa9", "x"}}},  // GBK bytes kept
  };
  for (const auto& c : cases) {
    std::string decoded = "old";
    AreaRuleSet set;
    // Starts as false, the opposite of the default, so the check below proves that decoding sets
    // the flag.
    set.blacklist = false;
    ASSERT_TRUE(DecodeAreaRules(kivtest::Base64(c.data), &decoded, &set)) << c.data;
    EXPECT_EQ(set.rules.ToVectors(), c.rules) << c.data;
    EXPECT_TRUE(set.blacklist);
    // Without a zero byte, find returns npos and substr yields the whole data.
    EXPECT_EQ(decoded, c.data.substr(0, c.data.find('\0')));
  }
}

TEST(DecodeAreaRules, SkipsCharactersOutsideAlphabetAndHandlesShortTail) {
  std::string decoded;
  AreaRuleSet set;
  // "YWJj" = "abc"; line breaks, spaces, '=' and '*' are skipped.
  ASSERT_TRUE(DecodeAreaRules("Y W\r\nJ*j==", &decoded, &set));
  EXPECT_EQ(decoded, "abc");
  ASSERT_TRUE(DecodeAreaRules("YWI", &decoded, &set));  // three characters: two bytes
  EXPECT_EQ(decoded, "ab");
  ASSERT_TRUE(DecodeAreaRules("YQ", &decoded, &set));  // two characters: one byte
  EXPECT_EQ(decoded, "a");
  ASSERT_TRUE(DecodeAreaRules("YWJjZ", &decoded, &set));  // single last character: nothing
  EXPECT_EQ(decoded, "abc");
  // Text without a single alphabet character still succeeds, with empty data and no rules.
  ASSERT_TRUE(DecodeAreaRules("===", &decoded, &set));
  EXPECT_EQ(decoded, "");
  EXPECT_TRUE(set.rules.empty());
}

TEST(DecodeAreaRules, LimitIs2048Bytes) {
  // 2046 bytes are exactly 682 full groups; 2047 and 2048 add a tail of one and two bytes, so the
  // limit is met through each way of ending.
  for (size_t n : {2046u, 2047u, 2048u}) {
    std::string decoded;
    AreaRuleSet set;
    ASSERT_TRUE(DecodeAreaRules(kivtest::Base64(std::string(n, 'x')), &decoded, &set)) << n;
    EXPECT_EQ(decoded.size(), n);
  }
  // 2049 bytes are 683 full groups, so the limit is already passed inside the decoding loop,
  // before a tail is handled.
  for (size_t n : {2049u, 2050u, 2051u, 100000u}) {
    std::string decoded = "keep";
    AreaRuleSet set;
    set.rules = {{"old"}};
    EXPECT_FALSE(DecodeAreaRules(kivtest::Base64(std::string(n, 'x')), &decoded, &set)) << n;
    EXPECT_EQ(decoded, "keep");
    EXPECT_EQ(set.rules.ToVectors(), (Rules{{"old"}}));
  }
}

}  // namespace
