// The fixed list: the full description and the group of every channel.
#include <new>
#include <string>

#include "channels/channel_batch.h"
#include "channels/list_parsers.h"
#include "channels/list_root.h"
#include "diag/log.h"
#include "platform/crt.h"
#include "xml/xml_doc.h"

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

    doc.EnterElement();
    ChannelCursor cursor;  // the list names its channels in ascending ID order
    struct Read {
      ChannelRecordView record;
      std::string scratch;  // its decoded texts
    };
    auto merge = [&](const Read& read) {
      const ChannelRecordView& record = read.record;
      store.NoteFixedChannel(record.channelId);
      if (ChannelEntryPtr entry = store.FindOrCreateChannel(record.channelId, &cursor)) {
        store.MergeFixedRecord(entry, record);
      }
    };
    ChannelBatch<Read> batch;
    try {
      while (doc.FindElement("Channel")) {
        Read& read = batch.Next();
        read.record = ChannelRecordView();
        doc.EnterElement();
        store.ReadChannelElement(doc, read.record, &read.scratch);
        doc.LeaveElement();
        batch.Filled(store, merge);
      }
    } catch (const std::bad_alloc&) {
      batch.Flush(store, merge);  // what was read before is merged, as it would have been
      throw;
    }
    batch.Flush(store, merge);
    doc.LeaveElement();
    LogLine("channellist_dn", "%s,fixed_expCyc=%u,minCyc=%u", fileName ? fileName : "", expCyc,
            minCyc);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}
