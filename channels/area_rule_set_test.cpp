/*
 * Checks a rule list from both of its sources, decoded text and nested initializer lists, by
 * walking its iterators and by copying it out with ToVectors. The parsing cases separate an empty
 * piece between ";", which is no rule, from a piece of bare commas, which is a rule without parts.
 * Further tests show that the list shares the block it was given, and that a match needs all parts
 * of a single rule.
 */
#include "channels/area_rule_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Rules = std::vector<std::vector<std::string>>;

TEST(AreaRuleList, ParseKeepsRulesAndPartsInOrder) {
  struct Case {
    std::string decoded;
    Rules rules;
  } cases[] = {
      {"a,b;c", {{"a", "b"}, {"c"}}},
      {"1,2;;3", {{"1", "2"}, {"3"}}},
      {";;", {}},
      {"", {}},
      {",,;x", {{}, {"x"}}},
      {"x;,,", {{"x"}, {}}},
      {",", {{}}},
      {",a,,b,;;c,", {{"a", "b"}, {"c"}}},
      {"\xb1\xb1\xbe\xa9,x", {{"\xb1\xb1\xbe\xa9", "x"}}},
  };
  for (const auto& c : cases) {
    const AreaRuleList list{SharedText(c.decoded)};
    EXPECT_EQ(list.ToVectors(), c.rules) << c.decoded;
    EXPECT_EQ(list.size(), c.rules.size()) << c.decoded;
    size_t i = 0;
    for (AreaRuleList::Rule rule : list) {
      // Stops the test before c.rules[i] is read out of range, should the list yield more rules
      // than expected.
      ASSERT_LT(i, c.rules.size());
      EXPECT_EQ(rule.size(), c.rules[i].size()) << c.decoded;
      EXPECT_EQ(rule.empty(), c.rules[i].empty()) << c.decoded;
      ++i;
    }
  }
}

TEST(AreaRuleList, ReadsItsRulesFromTheDecodedBlock) {
  // 1,020 one-letter parts: one block of at most the decoded length.
  std::string decoded;
  // Each pass adds a letter and a comma, two bytes, so 1,020 passes reach 2,040 bytes; the last
  // comma adds no part.
  while (decoded.size() < 2040)
    decoded += std::string(1, static_cast<char>('a' + decoded.size() / 2 % 26)) + ",";
  const SharedText block(decoded);
  const AreaRuleList list(block);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ((*list.begin()).size(), 1020u);
  EXPECT_TRUE(list.Block().SameBlock(block));
}

TEST(AreaRuleList, RuleMatchesWhenEveryPartOccurs) {
  // The block becomes "guangdong,shenzhen;Beijing;,", whose last piece keeps the rule without
  // parts visible to the iterator.
  const AreaRuleList list = {{"guangdong", "shenzhen"}, {"Beijing"}, {}};
  auto it = list.begin();
  const AreaRuleList::Rule both = *it++;
  const AreaRuleList::Rule beijing = *it++;
  const AreaRuleList::Rule none = *it++;
  EXPECT_EQ(it, list.end());
  EXPECT_TRUE(both.MatchesIn("CN/South/guangdong/shenzhen/Tel"));
  EXPECT_FALSE(both.MatchesIn("CN/South/guangdong/dongguan"));
  EXPECT_FALSE(beijing.MatchesIn("CN/beijing"));  // case-sensitive
  EXPECT_TRUE(none.MatchesIn("anything"));
  EXPECT_TRUE(none.MatchesIn(""));

  EXPECT_TRUE(AreaRuleList({{"x"}, {"guangdong", "shenzhen"}}).AnyMatchesIn("guangdong/shenzhen"));
  // Neither rule matches: "x" does not occur, and the second rule finds "guangdong" but not
  // "shenzhen".
  EXPECT_FALSE(AreaRuleList({{"x"}, {"guangdong", "shenzhen"}}).AnyMatchesIn("guangdong"));
  EXPECT_FALSE(AreaRuleList().AnyMatchesIn("anything"));
  // Empty parts given are left out.
  EXPECT_EQ(AreaRuleList({{"", "a", ""}, {""}}).ToVectors(), (Rules{{"a"}, {}}));
}

}  // namespace
