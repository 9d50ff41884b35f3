// The "Channel" elements of a list read ahead of their merge: every one
// under the root read into an Item on a few threads (ReadAhead), and the
// Items merged on the calling thread in file order, one store-lock hold per
// chunk of them (the store operations inside still take the lock, cheaply,
// as its holder), so that other workers' merges and a composition get their
// turns between chunks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include "channels/channel_store.h"
#include "channels/chunk_read_ahead.h"
#include "xml/xml_doc.h"

namespace channels_ahead {

// Chunks of kChunk channels, up to kSlots chunks ahead of the merge, on up
// to kHelpers threads besides the merging one, one per kChannelsPerHelper.
constexpr size_t kChunk = 64;
constexpr size_t kSlots = 16;
constexpr size_t kHelpers = 3;
constexpr size_t kChannelsPerHelper = 1024;

}  // namespace channels_ahead

// read(item, position) fills an Item (as the one before left it) from the
// "Channel" element at `position`, reading the document only; it may throw
// std::bad_alloc, which ends the parse: the channels read before are merged
// and false is returned. merge(item) runs with the store lock held. Throws
// std::bad_alloc when the Items or the positions cannot be had (nothing is
// merged then) or when merge throws it.
template <typename Item, typename Read, typename Merge>
bool ReadChannelsAhead(CChannelStore& store, const CXmlDoc& doc, uint32_t root, const Read& read,
                       const Merge& merge) {
  using namespace channels_ahead;
  // Every "Channel" element under the root, in file order.
  std::vector<uint32_t> channels;
  for (uint32_t at = doc.FindChild(root, 0, "Channel"); at != 0;
       at = doc.FindChild(root, at, "Channel")) {
    channels.push_back(at);
  }
  const size_t chunks = (channels.size() + kChunk - 1) / kChunk;
  const size_t slots = std::min(kSlots, chunks);
  std::vector<Item> items(slots * kChunk);
  std::vector<size_t> filled(slots);  // the items of each slot that hold a channel
  auto readChunk = [&](size_t chunk, size_t slot) {
    const size_t first = chunk * kChunk;
    const size_t count = std::min(kChunk, channels.size() - first);
    Item* into = &items[slot * kChunk];
    filled[slot] = 0;
    try {
      for (size_t k = 0; k < count; ++k) {
        read(into[k], channels[first + k]);
        filled[slot] = k + 1;
      }
    } catch (const std::bad_alloc&) {
      return false;  // what was read before is merged, as it would have been
    }
    return true;
  };
  auto mergeChunk = [&](size_t, size_t slot) {
    std::lock_guard<plat::CriticalSection> hold(store.Lock());
    for (size_t k = 0; k < filled[slot]; ++k) merge(items[slot * kChunk + k]);
  };
  const size_t helpers = std::min(kHelpers, channels.size() / kChannelsPerHelper);
  return ReadAhead(chunks, slots, helpers, readChunk, mergeChunk);
}
