// The fixed list: the full description and the group of every channel.
#include <new>
#include <string>

#include "channels/channel_read_ahead.h"
#include "channels/list_parsers.h"
#include "channels/list_root.h"
#include "diag/log.h"
#include "platform/crt.h"
#include "xml/xml_doc.h"

namespace {

// What one channel element yields, kept together because the record's texts may lie in the scratch
// string and must not outlive it.
struct Read {
  ChannelRecordView record;
  std::string scratch;  // its decoded texts
};

}  // namespace

// The root is checked before anything is stored, but a failure while the channels are read comes
// later: the cycles and the channels merged by then stay.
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

    ChannelCursor cursor;  // the list names its channels in ascending ID order
    // May run on a helper thread, so it touches nothing but the document, which it only reads, and
    // its own Read.
    auto read = [&doc](Read& r, uint32_t channel) {
      r.record = ChannelRecordView();
      r.scratch.clear();
      // Decoding does not lengthen a text, so with room for the whole element the string need not
      // move while the record points into it.
      r.scratch.reserve(doc.ElementLength(channel));
      CChannelStore::ReadChannelElementAt(doc, channel, r.record, &r.scratch);
    };
    auto merge = [&](const Read& r) {
      store.NoteFixedChannel(r.record.channelId);
      if (ChannelEntryPtr entry = store.FindOrCreateChannel(r.record.channelId, &cursor)) {
        store.MergeFixedRecord(entry, r.record);
      }
    };
    if (!ReadChannelsAhead<Read>(store, doc, doc.CurrentPosition(), read, merge)) return false;
    LogLine("channellist_dn", "%s,fixed_expCyc=%u,minCyc=%u", fileName ? fileName : "", expCyc,
            minCyc);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}
