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
    const uint32_t expCyc = AttrLong(doc, "expCyc");
    const uint32_t minCyc = AttrLong(doc, "minCyc");
    SetCycleIfGiven(task.cycle, expCyc);
    SetCycleIfGiven(task.minCycle, minCyc);

    doc.EnterElement();
    ProgrammeList items;
    while (doc.FindElement("Channel")) {
      const uint32_t id = static_cast<uint32_t>(doc.GetAttributeLong("ID"));
      ChannelEntryPtr entry = store.FindOrCreateChannel(id);
      if (!entry) continue;
      // Built outside the store lock in one scratch list reused from channel
      // to channel, then swapped in whole at its exact size.
      items.clear();
      while (doc.FindChildElement("pro")) {
        // A programme without a name is skipped (AddAppended adds nothing).
        const size_t nameStart = items.NameStorage()->size();
        if (doc.AppendChildAttribute("name", items.NameStorage()) == 0) continue;
        items.AddAppended(doc.GetChildAttributeLong("duration"), doc.GetChildAttributeLong("time"),
                          nameStart);
      }
      store.ReplaceProgrammeList(entry, items.Compact());
    }
    doc.LeaveElement();
    LogLine("channellist_dn", "%s,time_expCyc=%u,minCyc=%u", fileName ? fileName : "", expCyc,
            minCyc);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}
