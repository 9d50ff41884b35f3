// The three merge rules: which fields each list file replaces, which it only
// overlays and which it leaves alone. Each merge holds the store lock for its
// whole duration, so a composition on another worker never sees a half-merged
// entry or a half-replaced programme list.
#include <mutex>
#include <new>
#include <utility>

#include "channels/area_rules.h"
#include "channels/channel_store.h"

using Guard = std::lock_guard<plat::CriticalSection>;

namespace {

template <typename T>
void OverlayNumber(T& dst, T src) {
  if (src != 0) dst = src;
}

void OverlayText(std::string& dst, const std::string& src) {
  if (!src.empty()) dst = src;
}

}  // namespace

void CChannelStore::MergeFixedRecord(const ChannelEntryPtr& entry, const ChannelRecord& record) {
  if (!entry) return;
  Guard g(lock_);
  try {
    const uint32_t oldGroup = entry->groupId;
    const int64_t safeLevel = entry->safeLevel;
    // Whole replacement of the description: what the list leaves out is
    // cleared. Copy first so that a failed allocation leaves the entry whole.
    ChannelRecord copy = record;
    copy.safeLevel = safeLevel;
    static_cast<ChannelRecord&>(*entry) = std::move(copy);

    const uint32_t newGroup = record.groupId;
    if (oldGroup != 0 && newGroup != oldGroup) {
      if (ChannelGroupPtr old = FindOrCreateGroup(oldGroup))
        RemoveMember(old.get(), record.channelId);
    }
    if (newGroup != 0) {
      if (ChannelGroupPtr grp = FindOrCreateGroup(newGroup)) AddMember(grp.get(), entry);
    }
  } catch (const std::bad_alloc&) {
    // The entry keeps its previous description.
  }
}

void CChannelStore::ReplaceProgrammes(const ChannelEntryPtr& entry,
                                      std::vector<ProgrammeItem> items) {
  if (!entry) return;
  try {
    ReplaceProgrammeList(entry, ProgrammeList(items));
  } catch (const std::bad_alloc&) {
    // The entry keeps its previous programmes.
  }
}

void CChannelStore::ReplaceProgrammeList(const ChannelEntryPtr& entry, ProgrammeList items) {
  if (!entry) return;
  Guard g(lock_);
  entry->programmes = std::move(items);
}

void CChannelStore::MergeFrequentRecord(const ChannelEntryPtr& entry, const ChannelRecord& record,
                                        const FrequentValues& values) {
  if (!entry) return;
  Guard g(lock_);
  try {
    // 1. Area list: decoded only when its text changed; empty removes limits.
    std::string decoded;
    AreaRuleSet rules;
    bool haveRules = false;
    if (!values.areaListText.empty()) {
      if (values.areaListText != entry->areaListText) {
        haveRules = DecodeAreaRules(values.areaListText, &decoded, &rules);
      }
    } else {
      entry->areaRuleText.clear();
      entry->areaListText.clear();
      entry->areaRules.reset();
    }
    std::unique_ptr<AreaRuleSet> newRules;
    if (haveRules) newRules = std::make_unique<AreaRuleSet>(std::move(rules));

    // 2. Identity and live figures, unconditionally.
    entry->channelId = values.channelId;
    entry->sourceQuality = values.sourceQuality;
    entry->netQuality = values.netQuality;
    entry->onlineNumber = values.onlineNumber;

    // 3. Texts. A failed decode still stores the list text, so the same text
    // is not decoded again and the previous rules stay in force.
    if (!decoded.empty()) entry->areaRuleText = std::move(decoded);
    if (!values.areaListText.empty()) entry->areaListText = values.areaListText;

    // 4. New rules replace the old ones.
    if (newRules) {
      newRules->blacklist = values.blacklist;
      entry->areaRules = std::move(newRules);
    }

    // 5. Safe level, unconditionally (absent reads 0).
    entry->safeLevel = values.safeLevel;

    // 6. Overlay of the descriptive fields the list carries.
    ChannelEntry& e = *entry;
    OverlayNumber(e.dbId, record.dbId);
    OverlayNumber(e.backupId, record.backupId);
    OverlayText(e.name, record.name);
    OverlayText(e.genreName, record.genreName);
    OverlayNumber(e.genreId, record.genreId);
    OverlayNumber(e.genreId2, record.genreId2);
    OverlayNumber(e.genreId3, record.genreId3);
    OverlayNumber(e.genreId4, record.genreId4);
    OverlayText(e.genreIdList, record.genreIdList);
    OverlayText(e.subGenreName, record.subGenreName);
    OverlayText(e.subGenreId, record.subGenreId);
    OverlayText(e.sortKey, record.sortKey);
    OverlayText(e.publisherName, record.publisherName);
    OverlayText(e.publisherHomepage, record.publisherHomepage);
    OverlayText(e.comment, record.comment);
    OverlayText(e.index, record.index);
    OverlayText(e.url, record.url);
    OverlayText(e.mediaType, record.mediaType);
    OverlayText(e.playerType, record.playerType);
    OverlayNumber(e.bitRate, record.bitRate);
    OverlayNumber(e.contentTime, record.contentTime);
    OverlayNumber(e.autoFavourite, record.autoFavourite);
    OverlayText(e.displayLanguage, record.displayLanguage);
    OverlayText(e.chat, record.chat);
    OverlayText(e.icon, record.icon);
    OverlayText(e.adTag, record.adTag);
    // 7. Group, memberships and programmes are not touched.
  } catch (const std::bad_alloc&) {
    // What was merged so far stays; the next list completes it.
  }
}
