// The members of one channel group, in insertion order, with membership,
// appending and removal in constant time: a removed member leaves a hole
// that the list closes up (in order) once the holes outnumber the members,
// and each entry records its slot in the group that indexes it.
//
// An entry is indexed by one group at a time (the list files give a channel
// one group). Should an entry be put into a second group while the first
// still indexes it, the second finds it by scanning; the store never does so.
//
// Read and written under the store lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory_resource>
#include <vector>

#include "channels/channel_entry.h"

class GroupMembers {
 public:
  explicit GroupMembers(const std::pmr::polymorphic_allocator<char>& a);
  ~GroupMembers();
  GroupMembers(const GroupMembers&) = delete;
  GroupMembers& operator=(const GroupMembers&) = delete;

  size_t size() const { return live_; }
  bool empty() const { return live_ == 0; }
  // The member at `i` in insertion order, i < size().
  const ChannelEntryPtr& operator[](size_t i) const;
  void clear();

  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = ChannelEntryPtr;
    using difference_type = std::ptrdiff_t;
    using pointer = const ChannelEntryPtr*;
    using reference = const ChannelEntryPtr&;
    Iterator() = default;
    Iterator(const ChannelEntryPtr* at, const ChannelEntryPtr* end) : at_(at), end_(end) { Skip(); }
    reference operator*() const { return *at_; }
    pointer operator->() const { return at_; }
    Iterator& operator++() {
      ++at_;
      Skip();
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Iterator& o) const { return at_ == o.at_; }

   private:
    void Skip() {
      while (at_ != end_ && !*at_) ++at_;
    }
    const ChannelEntryPtr* at_ = nullptr;
    const ChannelEntryPtr* end_ = nullptr;
  };
  Iterator begin() const { return Iterator(slots_.data(), slots_.data() + slots_.size()); }
  Iterator end() const {
    const ChannelEntryPtr* e = slots_.data() + slots_.size();
    return Iterator(e, e);
  }

  bool Contains(const ChannelEntry* entry) const { return SlotOf(entry) != kNone; }
  // Appends a non-null entry that is not a member yet.
  void Append(const ChannelEntryPtr& entry);
  // Removes this entry; false when it is not a member.
  bool Remove(const ChannelEntry* entry);
  // The first member whose channel ID field is `channelId`, or null. Scans.
  const ChannelEntry* FindByIdField(uint32_t channelId) const;
  // Members found by scanning (indexed by another group).
  size_t Unindexed() const { return unindexed_; }

 private:
  static constexpr size_t kNone = ~size_t{0};
  size_t SlotOf(const ChannelEntry* entry) const;
  void CloseHoles();

  std::pmr::vector<ChannelEntryPtr> slots_;  // insertion order; a hole is null
  std::pmr::vector<uint64_t> liveBits_;      // one bit per slot
  size_t live_ = 0;
  size_t unindexed_ = 0;
};
