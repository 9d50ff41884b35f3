#include "channels/programme_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory_resource>
#include <new>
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

// Hands out blocks from the heap, counting them, and refuses once told to.
class CountingResource : public std::pmr::memory_resource {
 public:
  size_t allocations = 0;
  bool refuse = false;

 private:
  void* do_allocate(size_t bytes, size_t align) override {
    if (refuse) throw std::bad_alloc();
    ++allocations;
    return std::pmr::new_delete_resource()->allocate(bytes, align);
  }
  void do_deallocate(void* p, size_t bytes, size_t align) override {
    std::pmr::new_delete_resource()->deallocate(p, bytes, align);
  }
  bool do_is_equal(const std::pmr::memory_resource& o) const noexcept override {
    return this == &o;
  }
};

// The room made for a schedule holds it whole: building it allocates
// nothing (the store's parts are filled side by side on that promise); room
// that cannot be made leaves the list as it was.
TEST(ProgrammeList, MadeRoomHoldsTheScheduleOrLeavesTheListAlone) {
  CountingResource memory;
  StoredProgrammeList list{std::pmr::polymorphic_allocator<char>(&memory)};
  list.Add(1, 2, "old");
  for (size_t programmes : {size_t{40}, size_t{3}, size_t{200}}) {
    const std::string name(programmes, 'x');
    list.MakeRoom(programmes, programmes * name.size());
    EXPECT_TRUE(list.empty());
    const size_t before = memory.allocations;
    for (size_t i = 0; i < programmes; ++i) {
      const size_t start = list.NameStorage()->size();
      list.NameStorage()->insert(list.NameStorage()->end(), name.begin(), name.end());
      list.AddAppended(static_cast<int32_t>(i), 0, start);
    }
    EXPECT_EQ(memory.allocations, before) << programmes;
    ASSERT_EQ(list.size(), programmes);
    EXPECT_EQ(list[programmes - 1].name, name);
    EXPECT_EQ(list[programmes - 1].duration, static_cast<int32_t>(programmes - 1));
  }
  memory.refuse = true;
  EXPECT_THROW(list.MakeRoom(1000, 100000), std::bad_alloc);
  ASSERT_EQ(list.size(), 200u);
  EXPECT_EQ(list[0].name, std::string(200, 'x'));
}

}  // namespace
