// The frequently-varying list: refresh cycles, the version stamps of the two
// other lists, the list-wide figures and, per current channel, its live
// figures, safe level, area limits and optional description updates.
#include <new>
#include <string>

#include "channels/channel_read_ahead.h"
#include "channels/list_parsers.h"
#include "channels/list_root.h"
#include "diag/log.h"
#include "platform/crt.h"
#include "xml/xml_doc.h"

bool ParseFrequentList(CChannelStore& store, ListTaskFields& task, const char* text,
                       const char* fileName, const std::function<void()>& rootRead) {
  if (text == nullptr) return false;
  const char* file = fileName ? fileName : "";
  try {
    CXmlDoc doc;
    if (!OpenListRoot(doc, text)) return false;
    const XmlTagValues root = doc.ReadAttributes(
        {"expCyc", "minCyc", "idleCyc", "fixedTimeStamp", "varyTimeStamp", "ON", "CN"});
    const uint32_t expCyc = static_cast<uint32_t>(root.Long(0));
    const uint32_t minCyc = static_cast<uint32_t>(root.Long(1));
    const uint32_t idleCyc = static_cast<uint32_t>(root.Long(2));
    const uint32_t fixedTs = static_cast<uint32_t>(root.Long(3));
    const uint32_t varyTs = static_cast<uint32_t>(root.Long(4));
    const uint32_t online = static_cast<uint32_t>(root.Long(5));
    const uint32_t count = static_cast<uint32_t>(root.Long(6));
    SetCycleIfGiven(task.cycle, expCyc);
    SetCycleIfGiven(task.minCycle, minCyc);
    SetCycleIfGiven(task.idleCycle, idleCyc);

    task.lastFixedTimeStamp.store(fixedTs, std::memory_order_relaxed);
    task.lastVaryTimeStamp.store(varyTs, std::memory_order_relaxed);
    if (rootRead) rootRead();
    store.Figures().SetChannelCount(count);
    store.Figures().SetOnlineTotal(online);

    ChannelCursor cursor;  // the list names its channels in ascending ID order
    struct Read {
      FrequentValues values;  // its area list text keeps its room
      ChannelRecordView record;
      std::string scratch;  // the record's decoded texts
    };
    auto read = [&doc](Read& read, uint32_t channel) {
      FrequentValues& values = read.values;
      // Every attribute in one pass over the tag ("Wl" is taken only when
      // "Bl" is empty).
      const XmlTagValues v =
          doc.ReadAttributesAt(channel, {"ID", "SQ", "NQ", "ON", "SafeLevel", "Bl", "Wl"});
      values.channelId = static_cast<uint32_t>(v.Long(0));
      values.sourceQuality = static_cast<uint16_t>(v.Long(1));
      values.netQuality = static_cast<uint16_t>(v.Long(2));
      values.onlineNumber = static_cast<float>(v.Double(3));
      values.safeLevel = v.Int64(4);
      values.areaListText.clear();
      v.AppendTo(5, &values.areaListText);
      values.blacklist = true;
      if (values.areaListText.empty()) {
        v.AppendTo(6, &values.areaListText);
        values.blacklist = false;
      }
      read.record = ChannelRecordView();
      read.scratch.clear();
      read.scratch.reserve(doc.ElementLength(channel));
      CChannelStore::ReadChannelElementAt(doc, channel, read.record, &read.scratch);
    };
    auto merge = [&](const Read& read) {
      store.NoteFrequentChannel(read.values.channelId);
      ChannelEntryPtr entry = store.FindOrCreateChannel(read.values.channelId, &cursor);
      if (entry) store.MergeFrequentRecord(entry, read.record, read.values);
    };
    if (!ReadChannelsAhead<Read>(store, doc, doc.CurrentPosition(), read, merge)) return false;
    LogLine("channellist_dn",
            "%s,frequent_ch_cnt=%u,expCyc=%u,minCyc=%u,idleCyc=%u,fixedTS=%u,timeTS=%u", file,
            count, expCyc, minCyc, idleCyc, fixedTs, varyTs);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}
