#include "platform/page_backer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/memory.h"

namespace {

// While the backer backs a range, its asker writes into it: every byte
// written stays, whatever the backer reached, and a new ask or a stop in the
// middle of a range is fine.
TEST(PageBacker, BacksWhileTheAskerWrites) {
  const size_t bytes = 8 * plat::kPageBlockBytes;
  auto* block = static_cast<unsigned char*>(plat::AllocatePages(bytes));
  ASSERT_NE(block, nullptr);
  {
    plat::PageBacker backer;
    ASSERT_TRUE(backer.Start());
    EXPECT_TRUE(backer.Running());
    backer.Ask(block + bytes / 2, bytes / 2);
    for (size_t at = 0; at < bytes; at += plat::kPageBlockBytes) {
      std::memset(block + at, static_cast<int>(1 + at / plat::kPageBlockBytes),
                  plat::kPageBlockBytes);
      if (at == bytes / 4) backer.Ask(block + at, bytes - at);  // a new ask mid-range
    }
    backer.Stop();
    EXPECT_FALSE(backer.Running());
    backer.Ask(block, bytes);  // after the stop: nothing
  }
  bool same = true;
  for (size_t i = 0; i < bytes; i += 4093) {
    same = same && block[i] == static_cast<unsigned char>(1 + i / plat::kPageBlockBytes);
  }
  EXPECT_TRUE(same);
  plat::FreePages(block, bytes);
}

// A backer never started, or stopped twice, ends quietly.
TEST(PageBacker, UnstartedAndStoppedTwice) {
  { plat::PageBacker idle; }
  plat::PageBacker backer;
  ASSERT_TRUE(backer.Start());
  backer.Stop();
  backer.Stop();
}

}  // namespace
