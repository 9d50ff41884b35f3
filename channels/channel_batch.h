// Channels of a list read a batch at a time without the store lock, then
// merged under one hold of it: the lock is taken once per batch rather than
// for every store operation of every channel (those still take it, cheaply,
// as its holder), and never while the document is being read, so that other
// workers' merges and a composition get their turns between batches.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "channels/channel_store.h"

template <typename Item>
class ChannelBatch {
 public:
  static constexpr size_t kSize = 32;

  ChannelBatch() : items_(kSize) {}

  // The item to fill next (as the previous batch left it).
  Item& Next() { return items_[count_]; }
  // Next() is filled: merges the batch once it is full.
  template <typename Merge>
  void Filled(CChannelStore& store, const Merge& merge) {
    if (++count_ == kSize) Flush(store, merge);
  }
  // Merges the items filled so far, in the order they were read.
  template <typename Merge>
  void Flush(CChannelStore& store, const Merge& merge) {
    if (count_ == 0) return;
    std::lock_guard<plat::CriticalSection> hold(store.Lock());
    for (size_t k = 0; k < count_; ++k) merge(items_[k]);
    count_ = 0;
  }

 private:
  std::vector<Item> items_;
  size_t count_ = 0;
};
