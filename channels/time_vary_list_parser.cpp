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
    while (doc.FindElement("Channel")) {
      const uint32_t id = static_cast<uint32_t>(plat::Atol(doc.GetAttribute("ID").c_str()));
      ChannelEntryPtr entry = store.FindOrCreateChannel(id);
      if (!entry) continue;
      std::vector<ProgrammeItem> items;
      while (doc.FindChildElement("pro")) {
        ProgrammeItem item;
        item.name = doc.GetChildAttribute("name");
        if (item.name.empty()) continue;  // a programme without a name is skipped
        item.duration = plat::Atol(doc.GetChildAttribute("duration").c_str());
        item.time = plat::Atol(doc.GetChildAttribute("time").c_str());
        items.push_back(std::move(item));
      }
      store.ReplaceProgrammes(entry, std::move(items));
    }
    doc.LeaveElement();
    LogLine("channellist_dn", "%s,time_expCyc=%u,minCyc=%u", fileName ? fileName : "", expCyc,
            minCyc);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}
