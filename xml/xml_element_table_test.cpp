// Growth of the segmented element table.
#include "xml/xml_element_table.h"

#include <gtest/gtest.h>

#include "xml/xml_alloc.h"

namespace {

constexpr uint32_t kSeg = XmlElementTable::kSegmentSize;

TEST(XmlElementTableTest, GrowthRules) {
  // The rows run in order on one table, so each starts from the capacity the row before left. The
  // last asks for 196,618 * 3 / 2 = 294,927 records, which fits within five segments and so is not
  // cut.
  struct {
    uint32_t ask;
    uint32_t inUse;
    uint32_t capacity;  // afterwards
  } steps[] = {
      {8, 0, 8},
      {5, 0, 8},   // already enough
      {0, 8, 12},  // half as much again as the records in use
      {0, 1, 12},
      {100000, 0, 100000},    // one segment beyond: completes the first
      {300000, 0, 3 * kSeg},  // cut to one segment beyond, taken whole
      {3 * kSeg + 10, 0, 3 * kSeg + 10},
      {0, 3 * kSeg + 10, (3 * kSeg + 10) * 3 / 2},
  };
  XmlElementTable table;
  for (const auto& s : steps) {
    ASSERT_TRUE(table.Grow(s.ask, s.inUse));
    EXPECT_EQ(table.Capacity(), s.capacity) << s.ask << " " << s.inUse;
  }
  EXPECT_EQ(table.Segments(), 5u);
}

TEST(XmlElementTableTest, FirstGrowthIsCutToOneSegment) {
  XmlElementTable table;
  // True does not promise the full amount: 200,000 asked of an empty table yields 65,536, so a
  // caller has to look at Capacity().
  ASSERT_TRUE(table.Grow(200000, 0));
  EXPECT_EQ(table.Capacity(), kSeg);
}

TEST(XmlElementTableTest, RecordsSurviveGrowthAndFullSegmentsStay) {
  XmlElementTable table;
  ASSERT_TRUE(table.Grow(10, 0));
  uint32_t n = 10;
  for (uint32_t i = 0; i < n; ++i) table[i].start = i;
  const XmlElement* first = nullptr;
  while (n < 3 * kSeg) {
    ASSERT_TRUE(table.Grow(0, table.Capacity()));
    // Only the new records are written, so the final check also proves that Grow carried the older
    // ones over.
    for (uint32_t i = n; i < table.Capacity(); ++i) table[i].start = i;
    n = table.Capacity();
    // The address is taken only once the first segment is full, as a partly filled one may still
    // move.
    if (n > kSeg && first == nullptr) first = &table[0];
    if (first != nullptr) {
      EXPECT_EQ(first, &table[0]);  // a full segment never moves
    }
  }
  for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(table[i].start, i);
}

TEST(XmlElementTableTest, FailedGrowthLeavesTheTableAsItWas) {
  XmlElementTable table;
  ASSERT_TRUE(table.Grow(kSeg - 5, 0));
  // Record 65,530 is the last one within the capacity of 65,531.
  table[kSeg - 6].start = 77;
  for (long k = 0; k < 3; ++k) {
    kivxml::FailAllocationsAfter(k);
    const bool ok = table.Grow(kSeg + 100, 0);
    kivxml::FailAllocationsAfter(-1);
    // After a success the capacity has changed, so the checks below no longer apply.
    if (ok) break;
    EXPECT_EQ(table.Capacity(), kSeg - 5);
    EXPECT_EQ(table[kSeg - 6].start, 77u);
  }
  // If the loop already grew the table, this asks for no more than it has.
  ASSERT_TRUE(table.Grow(kSeg + 100, 0));
  EXPECT_EQ(table.Capacity(), kSeg + 100);
  EXPECT_EQ(table[kSeg - 6].start, 77u);
}

TEST(XmlElementTableTest, PagedSegmentsThenGrowthBeyondThem) {
  XmlElementTable table;
  ASSERT_TRUE(table.Grow(8, 0));
  ASSERT_TRUE(table.ReservePages(2 * kSeg + 5));
  EXPECT_EQ(table.Capacity(), 3 * kSeg);        // whole segments
  EXPECT_FALSE(table.ReservePages(10 * kSeg));  // only on a table of one segment at most
  for (uint32_t i = 0; i < 3 * kSeg; ++i) table[i].start = i;
  // Half as much again would be 4.5 segments.
  ASSERT_TRUE(table.Grow(0, table.Capacity()));
  EXPECT_EQ(table.Capacity(), 4 * kSeg);  // one segment beyond, taken whole
  for (uint32_t i = 3 * kSeg; i < table.Capacity(); ++i) table[i].start = i;
  ASSERT_TRUE(table.Grow(6 * kSeg, 0));
  EXPECT_EQ(table.Segments(), 5u);
  // The fifth segment was never written, so the check stops at four.
  for (uint32_t i = 0; i < 4 * kSeg; ++i) ASSERT_EQ(table[i].start, i);
}

}  // namespace
