// The texts of an entry in their shared block: every change reads back as
// the texts it was given, a refresh that fits reuses the block, the block
// stays within twice what the texts once needed, and a change that runs out
// of memory leaves every text as it was.
#include "channels/store_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory_resource>
#include <new>
#include <random>
#include <string>
#include <string_view>

#include "channels/channel_entry.h"

namespace {

constexpr size_t kCount = EntryTextBlock::kCount;

// Counts what is taken and fails the n-th allocation on demand.
class FailingMemory : public std::pmr::memory_resource {
 public:
  int failIn = 0;  // 0 = never
  long live = 0;

 private:
  void* do_allocate(size_t bytes, size_t align) override {
    if (failIn > 0 && --failIn == 0) throw std::bad_alloc();
    ++live;
    return std::pmr::new_delete_resource()->allocate(bytes, align);
  }
  void do_deallocate(void* p, size_t bytes, size_t align) override {
    --live;
    std::pmr::new_delete_resource()->deallocate(p, bytes, align);
  }
  bool do_is_equal(const std::pmr::memory_resource& o) const noexcept override {
    return this == &o;
  }
};

// The texts of an entry, with their block.
struct Texts : ChannelFields<StoreText> {
  explicit Texts(std::pmr::memory_resource* m) : ChannelFields<StoreText>(&block), block(this, m) {}
  EntryTextBlock block;
  StoreText& At(size_t i) { return this->*kTexts[i]; }
};

void ExpectTexts(Texts& t, const std::string (&model)[kCount], const char* where) {
  for (size_t i = 0; i < kCount; ++i) {
    ASSERT_EQ(std::string_view(t.At(i)), model[i]) << where << " text " << i;
    ASSERT_EQ(t.At(i).c_str()[model[i].size()], '\0') << where << " text " << i;
  }
}

TEST(EntryTexts, EveryChangeReadsBackAndTheBlockStaysBounded) {
  FailingMemory memory;
  std::mt19937 rng(26);
  {
    Texts t(&memory);
    std::string model[kCount];
    size_t mostNeeded = 0;
    auto random = [&](size_t most) {
      const size_t n = rng() % 3 == 0 ? 0 : 1 + rng() % most;
      return std::string(n, static_cast<char>('a' + rng() % 26));
    };
    for (int step = 0; step < 3000; ++step) {
      std::string given[kCount];
      std::string_view views[kCount];
      const int kind = static_cast<int>(rng() % 5);
      if (kind == 0) {  // a fixed list: everything
        for (size_t i = 0; i < kCount; ++i) views[i] = given[i] = random(40);
        t.block.ReplaceAll(views);
        for (size_t i = 0; i < kCount; ++i) model[i] = given[i];
      } else if (kind == 1) {  // a frequently-varying list: what it carries
        for (size_t i = 0; i < kCount; ++i) {
          if (rng() % 4 == 0) views[i] = given[i] = random(40);
        }
        t.block.Overlay(views);
        for (size_t i = 0; i < kCount; ++i) {
          if (!given[i].empty()) model[i] = given[i];
        }
      } else if (kind == 2) {  // one text
        const size_t i = rng() % kCount;
        model[i] = random(60);
        t.At(i) = model[i];
      } else if (kind == 3) {  // one text from another of the same block
        const size_t i = rng() % kCount, j = rng() % kCount;
        t.At(i) = t.At(j);
        model[i] = model[j];
      } else {  // everything from the block's own texts, shuffled
        std::string was[kCount];
        for (size_t i = 0; i < kCount; ++i) was[i] = model[i];
        for (size_t i = 0; i < kCount; ++i) {
          const size_t j = rng() % kCount;
          views[i] = t.At(j);
          model[i] = was[j];
        }
        t.block.ReplaceAll(views);
      }
      ExpectTexts(t, model, "after a change");
      size_t needed = 0;
      for (const std::string& m : model) needed += m.empty() ? 0 : m.size() + 1;
      mostNeeded = std::max(mostNeeded, needed);
      // Room for a quarter more, rounded up to one of two sizes per doubling.
      ASSERT_LE(t.block.Capacity(), std::max<size_t>(64, mostNeeded * 2)) << "step " << step;
    }
  }
  EXPECT_EQ(memory.live, 0);
}

TEST(EntryTexts, ARefreshThatFitsKeepsTheBlock) {
  FailingMemory memory;
  Texts t(&memory);
  std::string_view first[kCount], second[kCount];
  for (size_t i = 0; i < kCount; ++i) first[i] = "twelve bytes";
  t.block.ReplaceAll(first);
  const char* const where = t.name.data();
  EXPECT_EQ(memory.live, 1);
  second[0] = "shorter";
  second[3] = std::string_view("a longer one, though the sum is smaller");
  t.block.ReplaceAll(second);
  EXPECT_EQ(t.name.data(), where);  // in place
  EXPECT_EQ(t.subGenreName, second[3]);
  EXPECT_TRUE(t.comment.empty());
  EXPECT_STREQ(t.comment.c_str(), "");
  EXPECT_EQ(memory.live, 1);
}

TEST(EntryTexts, RunningOutOfMemoryChangesNothing) {
  FailingMemory memory;
  Texts t(&memory);
  std::string model[kCount];
  std::string_view views[kCount];
  for (size_t i = 0; i < kCount; ++i) views[i] = model[i] = "t" + std::to_string(i);
  t.block.ReplaceAll(views);
  const std::string big(500, 'b');
  std::string_view bigger[kCount];
  for (size_t i = 0; i < kCount; ++i) bigger[i] = big;
  struct Case {
    const char* what;
    void (*change)(Texts&, const std::string_view*);
  };
  const Case cases[] = {
      {"replace all", [](Texts& x, const std::string_view* v) { x.block.ReplaceAll(v); }},
      {"overlay", [](Texts& x, const std::string_view* v) { x.block.Overlay(v); }},
      {"one text", [](Texts& x, const std::string_view* v) { x.icon = v[0]; }},
  };
  for (const Case& c : cases) {
    memory.failIn = 1;
    EXPECT_THROW(c.change(t, bigger), std::bad_alloc) << c.what;
    ExpectTexts(t, model, c.what);
  }
  memory.failIn = 0;
}

// The area list text kept beside the decoded list: whatever was given last,
// also when it is not the encoding of the decoded list.
TEST(EntryTexts, AreaListTextKeptAsGiven) {
  std::pmr::monotonic_buffer_resource arena;
  ChannelEntry e{std::pmr::polymorphic_allocator<char>(&arena)};
  EXPECT_TRUE(e.AreaListTextIs(""));
  for (const char* text :
       {"not Base64 at all", "short", "a much longer text than the first one", "", "again"}) {
    e.SetAreaListText(text);
    EXPECT_TRUE(e.AreaListTextIs(text)) << text;
    EXPECT_FALSE(e.AreaListTextIs(std::string(text) + "x")) << text;
    EXPECT_EQ(e.AreaListText(), text);
  }
  e.ClearAreaListText();
  EXPECT_EQ(e.AreaListText(), "");
}

}  // namespace
