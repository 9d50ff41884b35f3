#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Backing pages ahead never touches what a range or its neighbours hold:
// ranges written before, odd starts and lengths, heap blocks and whole pages.
TEST(PrefaultPages, KeepsContentsAndNeighbours) {
  plat::PrefaultPages(nullptr, 1u << 20);
  for (size_t size : {size_t{0}, size_t{1}, size_t{4095}, size_t{4097}, size_t{3u << 20}}) {
    SCOPED_TRACE(size);
    std::vector<unsigned char> before(size + 64);
    for (size_t i = 0; i < before.size(); ++i) before[i] = static_cast<unsigned char>(i * 7 + 1);
    auto* block = static_cast<unsigned char*>(std::malloc(before.size()));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, before.data(), before.size());
    plat::PrefaultPages(block + 3, size);  // a start that is no page start
    EXPECT_EQ(std::memcmp(block, before.data(), before.size()), 0);
    std::free(block);
  }
  const size_t bytes = 3 * plat::kPageBlockBytes;
  auto* pages = static_cast<unsigned char*>(plat::AllocatePages(bytes));
  ASSERT_NE(pages, nullptr);
  pages[0] = 0x5A;
  pages[bytes - 1] = 0xA5;
  plat::PrefaultPages(pages, bytes);
  EXPECT_EQ(pages[0], 0x5A);
  EXPECT_EQ(pages[bytes - 1], 0xA5);
  bool zero = true;
  for (size_t i = 1; i + 1 < bytes; i += 4093) zero = zero && pages[i] == 0;
  EXPECT_TRUE(zero);  // fresh pages read as zeros, backed or not
  plat::FreePages(pages, bytes);
}

// Discarding a range leaves the block's other pages as they were, and the
// block can still be given back whole.
TEST(DiscardPages, LeavesTheRestOfTheBlock) {
  plat::DiscardPages(nullptr, 1u << 20);
  const size_t bytes = 2 * plat::kPageBlockBytes;
  auto* pages = static_cast<unsigned char*>(plat::AllocatePages(bytes));
  ASSERT_NE(pages, nullptr);
  std::memset(pages, 0x5A, bytes);
  // From the middle of the first page to the middle of the block: the pages
  // the range only touches stay.
  plat::DiscardPages(pages + 100, bytes / 2 - 100);
  EXPECT_EQ(pages[0], 0x5A);
  EXPECT_EQ(pages[99], 0x5A);
  EXPECT_EQ(pages[bytes / 2], 0x5A);
  EXPECT_EQ(pages[bytes - 1], 0x5A);
  plat::FreePages(pages, bytes);
}

}  // namespace
