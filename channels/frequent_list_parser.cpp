// The frequently-varying list: refresh cycles, the version stamps of the two
// other lists, the list-wide figures and, per current channel, its live
// figures, safe level, area limits and optional description updates.
#include <new>

#include "channels/list_parsers.h"
#include "channels/list_root.h"
#include "diag/log.h"
#include "platform/crt.h"
#include "xml/xml_doc.h"

bool ParseFrequentList(CChannelStore& store, ListTaskFields& task, const char* text,
                       const char* fileName) {
  if (text == nullptr) return false;
  const char* file = fileName ? fileName : "";
  try {
    CXmlDoc doc;
    if (!OpenListRoot(doc, text)) return false;
    const uint32_t expCyc = AttrLong(doc, "expCyc");
    const uint32_t minCyc = AttrLong(doc, "minCyc");
    const uint32_t idleCyc = AttrLong(doc, "idleCyc");
    const uint32_t fixedTs = AttrLong(doc, "fixedTimeStamp");
    const uint32_t varyTs = AttrLong(doc, "varyTimeStamp");
    const uint32_t online = AttrLong(doc, "ON");
    const uint32_t count = AttrLong(doc, "CN");
    SetCycleIfGiven(task.cycle, expCyc);
    SetCycleIfGiven(task.minCycle, minCyc);
    SetCycleIfGiven(task.idleCycle, idleCyc);

    IChannelService* service = store.Service();
    const uint32_t oldFixed = task.lastFixedTimeStamp.load(std::memory_order_relaxed);
    if (fixedTs == oldFixed) {
      store.SignalFixedReady();
    } else {
      LogLine("channellist_dn",
              "*************\xb4\xd3%s\xb5\xc3\xd6\xaa"
              "fixed.xml\xb8\xfc\xd0\xc2\xc1\xcb!!!old_TS=%u,new_TS=%u",  // 从%s得知fixed.xml更新了
              file, oldFixed, fixedTs);
      task.lastFixedTimeStamp.store(fixedTs, std::memory_order_relaxed);
      if (service) service->QueueFixedRun();
    }
    const uint32_t oldVary = task.lastVaryTimeStamp.load(std::memory_order_relaxed);
    if (varyTs == oldVary) {
      store.SignalTimeVaryReady();
    } else {
      LogLine(
          "channellist_dn",
          "************\xb4\xd3%s\xb5\xc3\xd6\xaa"
          "timevary.xml\xb8\xfc\xd0\xc2\xc1\xcb!!!old_TS=%u,new_TS=%u",  // 从%s得知timevary.xml更新了
          file, oldVary, varyTs);
      task.lastVaryTimeStamp.store(varyTs, std::memory_order_relaxed);
      if (service) service->QueueTimeVaryRun();
    }
    store.SetChannelCount(count);
    store.SetOnlineTotal(online);

    doc.EnterElement();
    while (doc.FindElement("Channel")) {
      FrequentValues values;
      values.channelId = AttrLong(doc, "ID");
      values.sourceQuality = static_cast<uint16_t>(doc.GetAttributeLong("SQ"));
      values.netQuality = static_cast<uint16_t>(doc.GetAttributeLong("NQ"));
      values.onlineNumber = static_cast<float>(plat::Atof(doc.GetAttribute("ON").c_str()));
      values.safeLevel = plat::Atoi64(doc.GetAttribute("SafeLevel").c_str());
      values.areaListText = doc.GetAttribute("Bl");
      values.blacklist = true;
      if (values.areaListText.empty()) {
        values.areaListText = doc.GetAttribute("Wl");
        values.blacklist = false;
      }
      store.NoteFrequentChannel(values.channelId);

      ChannelRecord record;
      doc.EnterElement();
      store.ReadChannelElement(doc, record);
      doc.LeaveElement();

      ChannelEntryPtr entry = store.FindOrCreateChannel(values.channelId);
      if (!entry) continue;
      store.MergeFrequentRecord(entry, record, values);
    }
    doc.LeaveElement();
    LogLine("channellist_dn",
            "%s,frequent_ch_cnt=%u,expCyc=%u,minCyc=%u,idleCyc=%u,fixedTS=%u,timeTS=%u", file,
            count, expCyc, minCyc, idleCyc, fixedTs, varyTs);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}
