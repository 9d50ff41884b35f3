/*
 * Checks both ways of filling a list, by whole items and by names appended in place, and that a
 * compacted copy stands apart from its source.
 */
#include "channels/programme_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(ProgrammeList, KeepsFileOrderAndSkipsEmptyAppendedNames) {
  ProgrammeList list;
  list.Add(1, 2, "a");
  std::string* names = list.NameStorage();
  size_t start = names->size();
  names->append("\xbd\xda\xc4\xbf");  // 节目
  list.AddAppended(-5, 6, start);
  // Read again because the commit moved the end from 2 to 7; with the old start the next call
  // would store a programme.
  start = names->size();
  list.AddAppended(7, 8, start);  // nothing appended: nothing added
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].duration, 1);
  EXPECT_EQ(list[0].time, 2);
  EXPECT_EQ(list[0].name, "a");
  EXPECT_EQ(list[1].duration, -5);
  EXPECT_EQ(list[1].time, 6);
  EXPECT_EQ(list[1].name, "\xbd\xda\xc4\xbf");
  // Each name is a C string in the buffer, and converts to std::string.
  EXPECT_EQ(std::strlen(list[1].name.data()), 4u);
  std::vector<std::string> copies;
  for (const ProgrammeView& p : list) copies.push_back(p.name);
  EXPECT_EQ(copies, (std::vector<std::string>{"a", "\xbd\xda\xc4\xbf"}));
  // "a" and the four-byte name, each with its NUL.
  EXPECT_EQ(list.NameBytes(), 2u + 5u);
}

TEST(ProgrammeList, BuiltFromItemsCopiedAndCleared) {
  const std::vector<ProgrammeItem> items = {{1, 2, "one"}, {3, 4, ""}, {5, 6, "three"}};
  ProgrammeList list(items);
  // Items go through push_back, which keeps the empty name that AddAppended would skip.
  ASSERT_EQ(list.size(), 3u);  // every item, as given
  EXPECT_EQ(list[1].name, "");
  EXPECT_EQ(list[1].duration, 3);
  EXPECT_EQ(list[2].name, "three");
  ProgrammeList copy = list.Compact();
  ASSERT_EQ(copy.size(), list.size());
  EXPECT_EQ(copy.NameBytes(), list.NameBytes());
  EXPECT_EQ(copy[2].name, "three");
  list = {{9, 9, "nine"}};
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "nine");
  // The copy has its own buffer, so refilling the source leaves its names readable.
  ASSERT_EQ(copy.size(), 3u);
  EXPECT_EQ(copy[0].name, "one");
  copy.clear();
  EXPECT_TRUE(copy.empty());
  // Iterators compare by index alone, here 0 and 0.
  EXPECT_EQ(copy.begin(), copy.end());
}

}  // namespace
