/*
 * Tests the text search for the cycles and the choice between them on literal values, with no list
 * file or prefix.
 */
#include "tools/kivhost/refresh_note.h"

#include <gtest/gtest.h>

namespace kivhost {
namespace {

// The tab before expCyc must count as a separator, and the child's expCyc of 5 must not replace
// the root's 60.
TEST(RefreshNote, CyclesComeFromTheRootElement) {
  Cycles c = ReadCycles(
      "<?xml version=\"1.0\" encoding=\"GB18030\"?>\r\n<!-- x -->\n"
      "<Channels\texpCyc=\"60\" minCyc=\"30\" idleCyc=\"600\" ON=\"1\">\n<Channel expCyc=\"5\"/>");
  EXPECT_TRUE(c.found);
  EXPECT_EQ(c.expected, 60u);
  EXPECT_EQ(c.minimum, 30u);
  EXPECT_EQ(c.idle, 600u);
  // A root without cycle attributes still counts as found and keeps the defaults.
  Cycles none = ReadCycles("<Channels ON=\"1\">");
  EXPECT_TRUE(none.found);
  EXPECT_EQ(none.expected, 0u);
  EXPECT_EQ(none.idle, 900u);
  EXPECT_FALSE(ReadCycles("").found);
}

TEST(RefreshNote, EffectiveCycleFollowsTheLabelAndItsFloors) {
  struct Case {
    uint32_t expected, minimum, idle;
    bool label;
    uint32_t cycle;
  } cases[] = {
      {60, 30, 900, true, 60}, {60, 120, 900, true, 120}, {5, 0, 900, true, 10},
      {10, 0, 900, true, 10},  {60, 30, 900, false, 900}, {60, 30, 20, false, 30},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(EffectiveCycle(Cycles{k.expected, k.minimum, k.idle, true}, k.label), k.cycle)
        << k.expected << " " << k.minimum << " " << k.idle << " " << k.label;
  }
}

}  // namespace
}  // namespace kivhost
