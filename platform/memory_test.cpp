#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// The advice never touches what a block holds, nor its neighbours: a block
// written before, a small block beside it, and odd sizes and addresses.
TEST(AdviseLargeBlock, KeepsContents) {
  plat::AdviseLargeBlock(nullptr, 1u << 20);
  for (size_t size : {size_t{0}, size_t{1}, size_t{4095}, size_t{40u << 20}}) {
    SCOPED_TRACE(size);
    char* small = static_cast<char*>(std::malloc(64));
    char* block = static_cast<char*>(std::malloc(size + 3));
    ASSERT_NE(small, nullptr);
    ASSERT_NE(block, nullptr);
    std::memset(small, 0x5A, 64);
    for (size_t i = 0; i < size + 3; ++i) block[i] = static_cast<char>(i * 7 + 1);
    plat::AdviseLargeBlock(block + 3, size);  // an address that is no page start
    bool same = true;
    for (size_t i = 0; i < size + 3; ++i) same = same && block[i] == static_cast<char>(i * 7 + 1);
    EXPECT_TRUE(same);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(small[i], 0x5A);
    std::free(block);
    std::free(small);
  }
}

}  // namespace
