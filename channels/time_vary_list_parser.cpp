// The time-varying list: the programme schedule of each channel it names.
#include <new>
#include <utility>
#include <vector>

#include "channels/list_parsers.h"
#include "channels/list_root.h"
#include "diag/log.h"
#include "platform/crt.h"
#include "xml/xml_doc.h"

bool ParseTimeVaryList(CChannelStore& store, ListTaskFields& task, const char* text,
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
    ProgrammeList items;
    ChannelCursor cursor;  // the list names its channels in ascending ID order
    while (doc.FindElement("Channel")) {
      const uint32_t id = static_cast<uint32_t>(doc.GetAttributeLong("ID"));
      ChannelEntryPtr entry = store.FindOrCreateChannel(id, &cursor);
      if (!entry) continue;
      // Built outside the store lock in one scratch list reused from channel
      // to channel, then copied into the entry's own room under the lock.
      items.clear();
      while (doc.FindChildElement("pro")) {
        // The three attributes in one pass over the tag; a programme without
        // a name is skipped (AddAppended adds nothing).
        const XmlTagValues pro = doc.ReadChildAttributes({"duration", "time", "name"});
        const size_t nameStart = items.NameStorage()->size();
        if (pro.AppendTo(2, items.NameStorage()) == 0) continue;
        items.AddAppended(pro.Long(0), pro.Long(1), nameStart);
      }
      store.ReplaceProgrammeList(entry, items);
    }
    doc.LeaveElement();
    LogLine("channellist_dn", "%s,time_expCyc=%u,minCyc=%u", fileName ? fileName : "", expCyc,
            minCyc);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}
