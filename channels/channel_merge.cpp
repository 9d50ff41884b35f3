// The three merge rules: which fields each list file replaces, which it only
// overlays and which it leaves alone. Each merge holds the store lock for its
// whole duration, so a composition on another worker never sees a half-merged
// entry or a half-replaced programme list.
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "channels/area_rules.h"
#include "channels/channel_store.h"

using Guard = std::lock_guard<plat::CriticalSection>;

namespace {

constexpr size_t kTextCount = ChannelRecordView::kTexts.size();
static_assert(EntryTextBlock::kCount == kTextCount);

template <typename T>
void OverlayNumber(T& dst, T src) {
  if (src != 0) dst = src;
}

// Copies the record's description, all but the safe level, into the entry:
// every field, empty or not. All of it or, when memory runs out, none of it:
// the texts are laid out in the entry's block before anything changes, and
// only then the numbers.
void ReplaceDescription(ChannelEntry& e, const ChannelRecordView& r) {
  std::string_view texts[kTextCount];
  TextsOf(r, texts);
  e.textBlock.ReplaceAll(texts);
  e.channelId = r.channelId;
  e.dbId = r.dbId;
  e.backupId = r.backupId;
  e.genreId = r.genreId;
  e.genreId2 = r.genreId2;
  e.genreId3 = r.genreId3;
  e.genreId4 = r.genreId4;
  e.groupId = r.groupId;
  e.bitRate = r.bitRate;
  e.contentTime = r.contentTime;
  e.autoFavourite = r.autoFavourite;
}

}  // namespace

void CChannelStore::MergeFixedRecord(const ChannelEntryPtr& entry, const ChannelRecord& record) {
  MergeFixedRecord(entry, ChannelRecordView(record));
}

void CChannelStore::MergeFixedRecord(const ChannelEntryPtr& entry,
                                     const ChannelRecordView& record) {
  if (!entry) return;
  Guard g(lock_);
  try {
    const uint32_t oldGroup = entry->groupId;
    // Whole replacement of the description: what the list leaves out is
    // cleared. The safe level is not the fixed list's.
    ReplaceDescription(*entry, record);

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

void CChannelStore::ReplaceProgrammeList(const ChannelEntryPtr& entry, const ProgrammeList& items) {
  if (!entry) return;
  Guard g(lock_);
  try {
    // Into the room the previous schedule had, as a refresh mostly fits.
    entry->programmes.Assign(items);
  } catch (const std::bad_alloc&) {
    // The entry keeps its previous programmes.
  }
}

void CChannelStore::MergeFrequentRecord(const ChannelEntryPtr& entry, const ChannelRecord& record,
                                        const FrequentValues& values) {
  MergeFrequentRecord(entry, ChannelRecordView(record), values);
}

void CChannelStore::MergeFrequentRecord(const ChannelEntryPtr& entry,
                                        const ChannelRecordView& record,
                                        const FrequentValues& values) {
  if (!entry) return;
  Guard g(lock_);
  try {
    // 1. Area list: decoded only when its text changed; empty removes limits.
    std::string decoded;
    AreaRuleSet rules;
    bool haveRules = false;
    if (!values.areaListText.empty()) {
      if (!entry->AreaListTextIs(values.areaListText)) {
        haveRules = DecodeAreaRules(values.areaListText, &decoded, &rules);
      }
    } else {
      entry->areaRuleText.clear();
      entry->ClearAreaListText();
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
    // is not decoded again and the previous rules stay in force. The decoded
    // text is the block the new rules read from: shared, not copied.
    if (!decoded.empty() && newRules) entry->areaRuleText = newRules->rules.Block();
    if (!values.areaListText.empty()) entry->SetAreaListText(values.areaListText);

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
    OverlayNumber(e.genreId, record.genreId);
    OverlayNumber(e.genreId2, record.genreId2);
    OverlayNumber(e.genreId3, record.genreId3);
    OverlayNumber(e.genreId4, record.genreId4);
    OverlayNumber(e.bitRate, record.bitRate);
    OverlayNumber(e.contentTime, record.contentTime);
    OverlayNumber(e.autoFavourite, record.autoFavourite);
    // The texts it carries, all or none (mostly none: a frequently-varying
    // channel seldom has child elements).
    bool anyText = false;
    for (const auto field : ChannelRecordView::kTexts) anyText |= !(record.*field).empty();
    if (anyText) {
      std::string_view texts[kTextCount];
      TextsOf(record, texts);
      e.textBlock.Overlay(texts);
    }
    // 7. Group, memberships and programmes are not touched.
  } catch (const std::bad_alloc&) {
    // What was merged so far stays; the next list completes it.
  }
}
