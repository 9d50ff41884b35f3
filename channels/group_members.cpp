/*
 * Keeps a group's entries in slots in insertion order, with a bit per slot that tells members from
 * holes. Each entry points back to the one group that indexes it, which gives its slot directly;
 * an entry not indexed here is counted and found by scanning. Removal leaves a hole and may
 * compact the slots, so slots, bits, counts and back pointers must change together.
 */
#include "channels/group_members.h"

#include <bit>

GroupMembers::GroupMembers(const std::pmr::polymorphic_allocator<char>& a)
    : slots_(a), liveBits_(a) {}

// Entries may outlive the group, so their back pointers must not be left behind.
GroupMembers::~GroupMembers() { clear(); }

void GroupMembers::clear() {
  for (const ChannelEntryPtr& m : slots_) {
    if (m && m->memberOf == this) m->memberOf = nullptr;
  }
  slots_.clear();
  liveBits_.clear();
  live_ = 0;
  unindexed_ = 0;
}

const ChannelEntryPtr& GroupMembers::operator[](size_t i) const {
  if (live_ == slots_.size()) return slots_[i];
  // With holes: the word holding the i-th set bit, then the bit.
  size_t w = 0;
  for (;; ++w) {
    const size_t n = static_cast<size_t>(std::popcount(liveBits_[w]));
    if (i < n) break;
    i -= n;
  }
  uint64_t bits = liveBits_[w];
  // Each turn drops the lowest set bit: with bits 1, 2 and 4 set and i = 1, bit 1 goes and bit 2
  // is found.
  for (; i > 0; --i) bits &= bits - 1;
  return slots_[w * 64 + static_cast<size_t>(std::countr_zero(bits))];
}

size_t GroupMembers::SlotOf(const ChannelEntry* entry) const {
  if (entry == nullptr) return kNone;
  if (entry->memberOf == this) return entry->slot;
  if (unindexed_ == 0) return kNone;
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].get() == entry) return i;
  }
  return kNone;
}

void GroupMembers::Append(const ChannelEntryPtr& entry) {
  const size_t slot = slots_.size();
  if (slot / 64 >= liveBits_.size()) liveBits_.push_back(0);
  slots_.push_back(entry);  // on failure only a spare word of bits was added
  liveBits_[slot / 64] |= uint64_t{1} << (slot % 64);
  ++live_;
  if (entry->memberOf == nullptr) {
    entry->memberOf = this;
    entry->slot = static_cast<uint32_t>(slot);
  } else {
    ++unindexed_;
  }
}

bool GroupMembers::Remove(const ChannelEntry* entry) {
  const size_t slot = SlotOf(entry);
  if (slot == kNone) return false;
  // Keeps the entry within reach after its slot is emptied, since its back pointer is still to be
  // read.
  ChannelEntryPtr gone = std::move(slots_[slot]);
  slots_[slot] = nullptr;
  if (gone->memberOf == this) {
    gone->memberOf = nullptr;
  } else {
    --unindexed_;
  }
  liveBits_[slot / 64] &= ~(uint64_t{1} << (slot % 64));
  --live_;
  while (!slots_.empty() && !slots_.back()) slots_.pop_back();
  const size_t holes = slots_.size() - live_;
  // 15 members with 16 holes are closed up; 3 members with 15 holes are left alone, which spares
  // short lists.
  if (holes > live_ && holes >= 16) CloseHoles();
  return true;
}

const ChannelEntry* GroupMembers::FindByIdField(uint32_t channelId) const {
  for (const ChannelEntryPtr& m : slots_) {
    if (m && m->channelId == channelId) return m.get();
  }
  return nullptr;
}

void GroupMembers::CloseHoles() {
  size_t to = 0;
  for (size_t from = 0; from < slots_.size(); ++from) {
    if (!slots_[from]) continue;
    if (to != from) slots_[to] = std::move(slots_[from]);
    if (slots_[to]->memberOf == this) slots_[to]->slot = static_cast<uint32_t>(to);
    ++to;
  }
  slots_.resize(to);
  for (size_t w = 0; w < liveBits_.size(); ++w) {
    const size_t first = w * 64;
    if (first + 64 <= to) {
      liveBits_[w] = ~uint64_t{0};
    } else if (first < to) {
      // For 70 members word 1 gets its low 6 bits; a full word is handled above, as shifting by 64
      // is undefined.
      liveBits_[w] = (uint64_t{1} << (to - first)) - 1;
    } else {
      liveBits_[w] = 0;
    }
  }
}
