// The fixed list: the full description and the group of every channel.
#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "channels/channel_read_ahead.h"
#include "channels/list_parsers.h"
#include "channels/list_root.h"
#include "diag/log.h"
#include "platform/crt.h"
#include "xml/xml_doc.h"

namespace {

// The channels are read in chunks of this many, up to kSlots chunks ahead
// of the merge, on up to kHelpers threads besides the merging one, one per
// kChannelsPerHelper channels.
constexpr size_t kChunk = 64;
constexpr size_t kSlots = 16;
constexpr size_t kHelpers = 3;
constexpr size_t kChannelsPerHelper = 1024;

struct Read {
  ChannelRecordView record;
  std::string scratch;  // its decoded texts
};

}  // namespace

bool ParseFixedList(CChannelStore& store, ListTaskFields& task, const char* text,
                    const char* fileName) {
  if (text == nullptr) return false;
  try {
    CXmlDoc doc;
    if (!OpenListRoot(doc, text)) return false;
    const XmlTagValues root = doc.ReadAttributes({"expCyc", "minCyc"});
    const uint32_t expCyc = static_cast<uint32_t>(root.Long(0));
    const uint32_t minCyc = static_cast<uint32_t>(root.Long(1));
    SetCycleIfGiven(task.cycle, expCyc);
    SetCycleIfGiven(task.minCycle, minCyc);

    // Every "Channel" element under the root, in file order.
    const uint32_t rootAt = doc.CurrentPosition();
    std::vector<uint32_t> channels;
    for (uint32_t at = doc.FindChild(rootAt, 0, "Channel"); at != 0;
         at = doc.FindChild(rootAt, at, "Channel")) {
      channels.push_back(at);
    }
    const size_t chunks = (channels.size() + kChunk - 1) / kChunk;
    const size_t slots = std::min(kSlots, chunks);
    std::vector<Read> reads(slots * kChunk);
    std::vector<size_t> filled(slots);  // the reads of each slot that hold a channel
    // Each channel is read without the store lock, and each chunk merged
    // under one hold of it (those operations still take it, cheaply, as its
    // holder), so that other workers' merges and a composition get their
    // turns between chunks.
    auto read = [&](size_t chunk, size_t slot) {
      const size_t first = chunk * kChunk;
      const size_t count = std::min(kChunk, channels.size() - first);
      Read* into = &reads[slot * kChunk];
      filled[slot] = 0;
      try {
        for (size_t k = 0; k < count; ++k) {
          Read& r = into[k];
          r.record = ChannelRecordView();
          r.scratch.clear();
          r.scratch.reserve(doc.ElementLength(channels[first + k]));
          CChannelStore::ReadChannelElementAt(doc, channels[first + k], r.record, &r.scratch);
          filled[slot] = k + 1;
        }
      } catch (const std::bad_alloc&) {
        return false;  // what was read before is merged, as it would have been
      }
      return true;
    };
    ChannelCursor cursor;  // the list names its channels in ascending ID order
    auto merge = [&](size_t, size_t slot) {
      std::lock_guard<plat::CriticalSection> hold(store.Lock());
      for (size_t k = 0; k < filled[slot]; ++k) {
        const ChannelRecordView& record = reads[slot * kChunk + k].record;
        store.NoteFixedChannel(record.channelId);
        if (ChannelEntryPtr entry = store.FindOrCreateChannel(record.channelId, &cursor)) {
          store.MergeFixedRecord(entry, record);
        }
      }
    };
    const size_t helpers = std::min(kHelpers, channels.size() / kChannelsPerHelper);
    if (!ReadAhead(chunks, slots, helpers, read, merge)) return false;
    LogLine("channellist_dn", "%s,fixed_expCyc=%u,minCyc=%u", fileName ? fileName : "", expCyc,
            minCyc);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}
