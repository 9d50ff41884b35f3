#include "channels/id_set.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace {

// In order, out of order, repeated: the same answers as an ordered set, for
// reads in any order.
TEST(IdSet, AnswersLikeAnOrderedSet) {
  std::pmr::monotonic_buffer_resource memory;
  IdSet ids(&memory);
  std::set<uint32_t> model;
  std::mt19937 rng(11);
  for (int round = 0; round < 30; ++round) {
    const int n = static_cast<int>(rng() % 400);
    for (int i = 0; i < n; ++i) {
      const uint32_t id = round % 3 == 0 ? static_cast<uint32_t>(i * 3) : rng() % 1000;
      ids.Insert(id);
      model.insert(id);
    }
    if (round % 4 == 0) ids.Insert(0xFFFFFFFFu), model.insert(0xFFFFFFFFu);
    ASSERT_EQ(ids.size(), model.size()) << round;
    for (uint32_t q = 0; q < 1000; q += 1 + rng() % 3)
      ASSERT_EQ(ids.Contains(q), model.count(q) != 0);
    for (int i = 0; i < 200; ++i) {
      const uint32_t q = rng() % 1000;
      ASSERT_EQ(ids.Contains(q), model.count(q) != 0) << q;
    }
    EXPECT_EQ(ids.Contains(0xFFFFFFFFu), model.count(0xFFFFFFFFu) != 0);
    if (round % 5 == 4) {
      ids.clear();
      model.clear();
      EXPECT_TRUE(ids.empty());
      EXPECT_FALSE(ids.Contains(0));
    }
  }
}

// The same IDs noted again and again with no read in between (lists parsed
// while no composition runs) do not grow the set without end.
TEST(IdSet, RepeatedNotesStayBounded) {
  std::pmr::unsynchronized_pool_resource memory;
  IdSet ids(&memory);
  for (int parse = 0; parse < 200; ++parse)
    for (uint32_t id = 0; id < 5000; ++id) ids.Insert(id);
  EXPECT_LE(ids.Stored(), 3u * 5000u + 1024u);
  EXPECT_EQ(ids.size(), 5000u);
}

}  // namespace
