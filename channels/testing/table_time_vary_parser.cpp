/*
 * Loads the text into a CXmlDoc, takes the two cycles from the root, then replaces the programmes
 * of each listed channel. Text that is null or refused by OpenListRoot returns false before the
 * task or store is touched.
 */
#include "channels/testing/table_time_vary_parser.h"

#include <new>

#include "channels/list_root.h"
#include "channels/programme_list.h"
#include "diag/log.h"
#include "xml/testing/xml_doc_limits.h"
#include "xml/xml_doc.h"

bool ParseTimeVaryListByTable(CChannelStore& store, ListTaskFields& task, const char* text,
                              const char* fileName, uint32_t elementLimit) {
  if (text == nullptr) return false;
  try {
    CXmlDoc doc;
    // Set before OpenListRoot, so that the limit holds while the text is read.
    XmlDocLimits::SetElementLimit(doc, elementLimit);
    if (!OpenListRoot(doc, text)) return false;
    const XmlTagValues root = doc.ReadAttributes({"expCyc", "minCyc"});
    const uint32_t expCyc = static_cast<uint32_t>(root.Long(0));
    const uint32_t minCyc = static_cast<uint32_t>(root.Long(1));
    SetCycleIfGiven(task.cycle, expCyc);
    SetCycleIfGiven(task.minCycle, minCyc);

    doc.EnterElement();
    ProgrammeList items;
    ChannelCursor cursor;
    while (doc.FindElement("Channel")) {
      const uint32_t id = static_cast<uint32_t>(doc.GetAttributeLong("ID"));
      ChannelEntryPtr entry = store.FindOrCreateChannel(id, &cursor);
      if (!entry) continue;
      items.clear();
      while (doc.FindChildElement("pro")) {
        const XmlTagValues pro = doc.ReadChildAttributes({"duration", "time", "name"});
        // Names share one storage, so the size before the append marks where this name starts; a
        // pro whose name appends nothing is skipped.
        const size_t nameStart = items.NameStorage()->size();
        if (pro.AppendTo(2, items.NameStorage()) == 0) continue;
        items.AddAppended(pro.Long(0), pro.Long(1), nameStart);
      }
      // Reached also when no pro was kept, so that channel is given an empty list.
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
