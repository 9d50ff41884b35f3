// The verdict of every channel, decided by the composer's own pass.
#include "compose/verdicts.h"

#include <mutex>
#include <new>
#include <string_view>
#include <unordered_set>

#include "channels/channel_store.h"
#include "compose/viewer_context.h"
#include "platform/crt.h"
#include "xml/xml_doc.h"

namespace {

struct Names {
  const char* name;
  const char* key;
};
constexpr Names kNames[kVerdictCount] = {
    {"published", "published"}, {"not current", "not-current"},
    {"no name", "no-name"},     {"use time below its safety level", "use-time"},
    {"region rule", "region"},  {"another member of its group picked", "group"},
};

// The first rule of a decoded area list whose every part occurs in `region`,
// its parts joined by ","; "" when none matches. The list is split as it was
// decoded: rules at ";", parts at ",", empty pieces left out.
std::string FirstMatchingRule(std::string_view list, std::string_view region) {
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string_view::npos) end = list.size();
    const std::string_view rule = list.substr(start, end - start);
    start = end + 1;
    if (rule.empty()) continue;
    bool all = true;
    std::string parts;
    size_t p = 0;
    while (p <= rule.size()) {
      size_t q = rule.find(',', p);
      if (q == std::string_view::npos) q = rule.size();
      const std::string_view part = rule.substr(p, q - p);
      p = q + 1;
      if (part.empty()) continue;
      if (region.find(part) == std::string_view::npos) all = false;
      if (!parts.empty()) parts += ',';
      parts.append(part);
    }
    if (all) return parts.empty() ? std::string(",") : parts;  // a rule without parts matches
  }
  return "";
}

}  // namespace

const char* VerdictName(Verdict verdict) { return kNames[static_cast<size_t>(verdict)].name; }
const char* VerdictKey(Verdict verdict) { return kNames[static_cast<size_t>(verdict)].key; }

std::string FormatVerdictCounts(const VerdictCounts& counts) {
  std::string out = std::to_string(counts.total) + " channels: ";
  for (size_t k = 0; k < kVerdictCount; ++k) {
    if (k != 0) out += ", ";
    out += std::to_string(counts.byVerdict[k]);
    out += ' ';
    out += kNames[k].name;
  }
  return out;
}

VerdictReport DecideVerdicts(CChannelStore& store, bool live) {
  VerdictReport report;
  if (store.IsStopped()) return report;
  try {
    RefreshViewerRegion(store);
    ReadUsedSeconds(store, live);
    std::lock_guard<plat::CriticalSection> guard(store.Lock());
    report.region = store.Viewer().RegionText();
    report.usedSeconds = store.Viewer().UsedSeconds();
    const ChannelMap& map = store.Channels();

    // The composer's pass (compose.cpp, DecidePublished): every selection
    // settled first, then each entry in ascending ID order; a channel is
    // published once, and every entry that is not published (other than a
    // pick already published for its group) reads the use time afresh, which
    // the entries after it are judged with. Whichever entry a group's pick is
    // published for, the set is the same: the verdicts go by the entries
    // published, not by where.
    std::vector<int64_t> judgedWith;
    judgedWith.reserve(map.size());
    std::unordered_set<uint32_t> seenIds;
    std::unordered_set<const ChannelEntry*> published;
    store.SettleGroupSelections();
    UsedSecondsReader usedSeconds(store, live);
    for (const auto& [id, entry] : map) {
      judgedWith.push_back(store.Viewer().UsedSeconds());
      ChannelEntryPtr shown = store.ResolvePublishedChannel(entry);
      if (shown) {
        const bool own = shown.get() == entry.get();
        if (seenIds.insert(shown->channelId).second) published.insert(shown.get());
        // At its own entry nothing more is due; in another entry's place (its
        // group's selection) that entry itself stays unpublished.
        if (own) continue;
      } else if (seenIds.count(entry->channelId) != 0) {
        // A group's pick already published at an earlier entry of its group:
        // nothing is due at its own entry, not even a fresh use time.
        continue;
      }
      usedSeconds.Read();
    }

    // Why each entry that is not published is not: the visibility rule's
    // tests in their order, with the use time the pass judged it with; an
    // entry that passes them all lost to its group's selection.
    report.channels.reserve(map.size());
    size_t k = 0;
    for (const auto& [id, entry] : map) {
      ChannelVerdict v;
      v.entry = entry.get();
      v.channelId = entry->channelId;
      v.groupId = entry->groupId;
      v.usedSeconds = judgedWith[k++];
      v.safeLevel = entry->safeLevel;
      if (entry->areaRules) v.areaList = entry->areaRules->blacklist ? 'B' : 'W';
      v.areaText = entry->areaRuleText;
      if (published.count(entry.get()) != 0) {
        v.verdict = Verdict::kPublished;
      } else if (!store.IsFrequentChannel(entry->channelId)) {
        v.verdict = Verdict::kNotCurrent;
      } else if (entry->name.empty()) {
        v.verdict = Verdict::kNoName;
      } else if (v.usedSeconds < entry->safeLevel) {
        v.verdict = Verdict::kUseTime;
      } else if (store.IsAreaBlocked(entry)) {
        v.verdict = Verdict::kRegion;
        if (v.areaList == 'B') v.areaRule = FirstMatchingRule(v.areaText, report.region);
      } else {
        v.verdict = Verdict::kGroup;
        auto group = store.Groups().find(entry->groupId);
        if (group != store.Groups().end() && group->second->selected) {
          v.pickedKnown = true;
          v.pickedId = *group->second->selected;
        }
      }
      ++report.counts.byVerdict[static_cast<size_t>(v.verdict)];
      report.channels.push_back(std::move(v));
    }
    report.counts.total = report.channels.size();
    report.decided = true;
  } catch (const std::bad_alloc&) {
    report = VerdictReport();
  }
  return report;
}

VerdictCounts CountVerdicts(CChannelStore& store, bool live) {
  return DecideVerdicts(store, live).counts;
}

std::vector<uint32_t> ComposedChannelIds(const std::string& listText) {
  std::vector<uint32_t> ids;
  CXmlDoc doc;
  if (!doc.SetText(listText.c_str(), listText.size()) || !doc.FindElement() ||
      !doc.EnterElement()) {
    return ids;
  }
  while (doc.FindElement("Channel")) {
    doc.EnterElement();
    uint32_t id = 0;
    if (doc.FindElement("ID")) id = static_cast<uint32_t>(plat::Atol(doc.GetElementText().c_str()));
    ids.push_back(id);
    doc.LeaveElement();
  }
  return ids;
}
