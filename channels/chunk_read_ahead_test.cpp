// Chunks read on helper threads are merged once each, in order, and a chunk
// cut short ends the merge after it.
#include "channels/chunk_read_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace {

struct Case {
  size_t chunks, slots, helpers;
  size_t cutAt;  // the chunk read short (chunks: none)
};

TEST(ReadAhead, MergesEveryChunkOnceInOrder) {
  const Case cases[] = {
      {0, 4, 3, 0},     {1, 4, 3, 1},      {1, 0, 0, 1},      {7, 1, 3, 7},
      {200, 4, 3, 200}, {200, 16, 3, 200}, {200, 3, 0, 200},  {200, 16, 8, 200},
      {200, 4, 3, 0},   {200, 4, 3, 117},  {200, 16, 3, 199}, {5, 2, 1, 2},
  };
  for (const Case& c : cases) {
    const size_t slots = c.slots == 0 ? 1 : c.slots;
    std::vector<std::atomic<int>> reads(c.chunks);
    std::vector<size_t> inSlot(slots, ~size_t{0});  // the chunk each slot holds
    std::vector<size_t> merged;
    auto read = [&](size_t chunk, size_t slot) {
      reads[chunk].fetch_add(1);
      inSlot[slot] = chunk;
      return chunk != c.cutAt;
    };
    auto merge = [&](size_t chunk, size_t slot) {
      EXPECT_EQ(inSlot[slot], chunk);
      merged.push_back(chunk);
    };
    const bool whole = ReadAhead(c.chunks, c.slots, c.helpers, read, merge);
    EXPECT_EQ(whole, c.cutAt >= c.chunks) << c.chunks << " " << c.cutAt;
    const size_t last = c.cutAt < c.chunks ? c.cutAt + 1 : c.chunks;
    ASSERT_EQ(merged.size(), last) << c.chunks << " " << c.cutAt;
    for (size_t k = 0; k < last; ++k) {
      EXPECT_EQ(merged[k], k);
      EXPECT_EQ(reads[k].load(), 1);
    }
    for (size_t k = last; k < c.chunks; ++k) EXPECT_LE(reads[k].load(), 1);
  }
}

TEST(ReadAhead, AMergeThatThrowsStopsTheHelpersFirst) {
  std::atomic<size_t> reading{0};
  auto read = [&](size_t, size_t) {
    reading.fetch_add(1);
    return true;
  };
  auto merge = [&](size_t chunk, size_t) {
    if (chunk == 9) throw std::runtime_error("merge");
  };
  EXPECT_THROW(ReadAhead(1000, 4, 3, read, merge), std::runtime_error);
  // Nothing reads on after ReadAhead has gone: at most the ring ahead of
  // the chunk that threw was claimed.
  const size_t after = reading.load();
  EXPECT_LE(after, 9u + 4u + 1u);
}

}  // namespace
