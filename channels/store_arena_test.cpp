#include "channels/store_arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

struct Block {
  void* p;
  size_t bytes;
  size_t align;
  unsigned char fill;
};

bool Intact(const Block& b) {
  const auto* c = static_cast<const unsigned char*>(b.p);
  for (size_t i = 0; i < b.bytes; ++i)
    if (c[i] != b.fill) return false;
  return true;
}

// Blocks of every size (pooled ones, big ones, over-aligned ones) stay apart,
// aligned and intact while others come and go, and freed room is used again:
// the same mix round after round does not make the arena hold more.
TEST(StoreArena, BlocksStayApartAndFreedRoomIsReused) {
  auto arena = std::make_unique<StoreArena>();
  std::mt19937 rng(7);
  const size_t sizes[] = {1, 15, 16, 17, 40, 100, 1000, 1024, 1025, 2048, 3000, 4096, 4097, 20000};
  std::vector<Block> live;
  size_t heldAfterFirstRounds = 0;
  for (int round = 0; round < 40; ++round) {
    for (int i = 0; i < 600; ++i) {
      Block b{nullptr, sizes[rng() % std::size(sizes)], rng() % 9 == 0 ? size_t{64} : size_t{8},
              static_cast<unsigned char>(rng())};
      b.p = arena->allocate(b.bytes, b.align);
      ASSERT_EQ(reinterpret_cast<uintptr_t>(b.p) % b.align, 0u);
      std::memset(b.p, b.fill, b.bytes);
      live.push_back(b);
    }
    // Half of them go, in no particular order.
    std::shuffle(live.begin(), live.end(), rng);
    for (size_t i = live.size() / 2; i < live.size(); ++i) {
      ASSERT_TRUE(Intact(live[i])) << round;
      arena->deallocate(live[i].p, live[i].bytes, live[i].align);
    }
    live.resize(live.size() / 2);
    if (round == 9) heldAfterFirstRounds = arena->HeldBytes();
  }
  for (const Block& b : live) ASSERT_TRUE(Intact(b));
  // The live set is about the same from round 10 on: the arena grows but
  // little (the pooled part is reused; big blocks go back to the heap).
  EXPECT_LT(arena->HeldBytes(), heldAfterFirstRounds * 3 / 2);
  for (const Block& b : live) arena->deallocate(b.p, b.bytes, b.align);
  EXPECT_EQ(arena->UsedBytes(), 0u);
}

// A big arena (its chunks come whole from the system, growing, and are backed
// step by step as blocks are carved) hands out blocks that stay apart and
// intact, and knows what it holds.
TEST(StoreArena, BigArenaBlocksStayApart) {
  auto arena = std::make_unique<StoreArena>();
  std::vector<Block> live;
  const size_t sizes[] = {16, 48, 100, 1000, 4096};
  size_t total = 0;
  for (size_t i = 0; total < (80u << 20); ++i) {
    Block b{nullptr, sizes[i % std::size(sizes)], 8, static_cast<unsigned char>(i * 13 + 1)};
    b.p = arena->allocate(b.bytes, b.align);
    std::memset(b.p, b.fill, b.bytes);
    live.push_back(b);
    total += b.bytes;
  }
  EXPECT_GE(arena->HeldBytes(), total);
  EXPECT_GE(arena->UsedBytes(), total);
  for (const Block& b : live) ASSERT_TRUE(Intact(b));
  for (const Block& b : live) arena->deallocate(b.p, b.bytes, b.align);
  EXPECT_EQ(arena->UsedBytes(), 0u);
}

// An arena whose owner has let go lives on while an object from it is held,
// and goes with the last one (ASan shows a use after free or a leak).
TEST(StoreArena, OutlivesItsOwnerWhileAnObjectIsHeld) {
  auto arena = std::make_unique<StoreArena>();
  StoreObjectAllocator<uint64_t> alloc(arena.get());
  uint64_t* a = alloc.allocate(4);
  uint64_t* b = alloc.allocate(1);
  a[3] = 1;
  arena.release()->ReleaseOwner();
  alloc.deallocate(b, 1);
  a[3] = 2;  // still the arena's memory
  EXPECT_EQ(a[3], 2u);
  alloc.deallocate(a, 4);  // the last one: the arena goes
}

}  // namespace
