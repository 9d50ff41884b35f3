// The deciding pass of a composition: which entries are published, in
// ascending channel ID order, and the "{屏蔽}" line of every one that is not.
#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "channels/channel_store.h"
#include "compose/composition.h"
#include "compose/viewer_context.h"
#include "diag/log.h"

namespace {

// "频道个数:all=%d,fixed=%d,frequent=%d"
constexpr char kLogCounts[] = "\xc6\xb5\xb5\xc0\xb8\xf6\xca\xfd:all=%d,fixed=%d,frequent=%d";
// "##%s,{屏蔽}一个频道.ID=%u,GID=%u,name=%s,usedlen=%I64d,safelevel=%I64d,limitType=%c,arealimit=%s"
constexpr char kLogHidden[] =
    "##%s,{\xc6\xc1\xb1\xce}\xd2\xbb\xb8\xf6\xc6\xb5\xb5\xc0.ID=%u,GID=%u,name=%s,usedlen=%I64d,"
    "safelevel=%I64d,limitType=%c,arealimit=%s";

// Remembers what this composition published, so that no channel appears twice
// even when a group's selection is returned for an entry other than its own.
// Channels published at their own entry come in ascending ID order; only the
// rare ones published for another entry need a set.
class PublishedSet {
 public:
  bool Contains(uint32_t id, bool atOwnEntry) const {
    if (others_.count(id) != 0) return true;
    // Above every channel published so far at its own entry: not among them.
    if (atOwnEntry && (inPlace_.empty() || inPlace_.back() < id)) return false;
    return std::binary_search(inPlace_.begin(), inPlace_.end(), id);
  }
  void Add(uint32_t id, bool atOwnEntry) {
    if (atOwnEntry && (inPlace_.empty() || inPlace_.back() < id)) {
      inPlace_.push_back(id);
    } else {
      others_.insert(id);
    }
  }

 private:
  std::vector<uint32_t> inPlace_;  // ascending
  std::set<uint32_t> others_;
};

// One "{屏蔽}" line for an entry that is not published. The values are read
// whether or not the log is on: the fresh use time also refreshes the store's.
void LogHidden(UsedSecondsReader& usedSeconds, const ChannelEntry& entry, bool live) {
  const int64_t used = usedSeconds.Read();
  char limit = 'X';
  if (entry.areaRules) limit = entry.areaRules->blacklist ? 'B' : 'W';
  LogLine("channellist_dn", kLogHidden, live ? "LIVE" : "VOD", entry.channelId, entry.groupId,
          entry.name.c_str(), used, entry.safeLevel, limit, entry.areaRuleText.c_str());
}

}  // namespace

void DecidePublished(CChannelStore& store, bool live, PublishedSink& sink) REQUIRES(store.Lock()) {
  LogLine("channellist_dn", kLogCounts, static_cast<int>(store.ChannelCountInMap()),
          static_cast<int>(store.FixedChannelCount()),
          static_cast<int>(store.FrequentChannelCount()));

  // Every group's selection first, so that the pass publishes exactly one
  // member of each group that has a visible one, in the place of the group's
  // first visible entry.
  store.SettleGroupSelections();
  PublishedSet seen;
  UsedSecondsReader usedSeconds(store, live);
  size_t position = 0;
  auto decide = [&](const ChannelEntryPtr& entry) REQUIRES(store.Lock()) {
    const size_t here = position++;
    ChannelEntryPtr shown = store.ResolvePublishedChannel(entry);
    if (shown) {
      const bool own = shown.get() == entry.get();
      if (!seen.Contains(shown->channelId, own)) {
        seen.Add(shown->channelId, own);
        // The map keeps the entry alive while the lock is held.
        sink.Publish(shown.get(), own ? here : kElsewhere);
      }
      // At its own entry nothing more is due. In another entry's place (its
      // group's selection) that entry itself stays unpublished.
      if (own) return;
    } else if (seen.Contains(entry->channelId, true)) {
      // A group's selection, published in the place of an earlier member.
      return;
    }
    LogHidden(usedSeconds, *entry, live);
  };
  // The store's flat array when it is in ID order (the same entries in the
  // same order), otherwise the map.
  if (const auto* inOrder = store.ChannelsInIdOrder()) {
    const size_t n = inOrder->size();
    for (size_t i = 0; i < n; ++i) {
      if (i + kEntryLookAhead < n) PrefetchJudgedFields(*(*inOrder)[i + kEntryLookAhead]);
      decide((*inOrder)[i]);
    }
  } else {
    for (const auto& [id, entry] : store.Channels()) decide(entry);
  }
}

std::vector<const ChannelEntry*> DecidePublished(CChannelStore& store, bool live,
                                                 std::vector<size_t>* positions)
    REQUIRES(store.Lock()) {
  class Collect final : public PublishedSink {
   public:
    Collect(std::vector<const ChannelEntry*>* entries, std::vector<size_t>* positions)
        : entries_(entries), positions_(positions) {}
    void Publish(const ChannelEntry* entry, size_t position) override {
      entries_->push_back(entry);
      if (positions_) positions_->push_back(position);
    }

   private:
    std::vector<const ChannelEntry*>* entries_;
    std::vector<size_t>* positions_;
  };
  std::vector<const ChannelEntry*> published;
  published.reserve(std::min(store.Channels().size(), store.FrequentChannelCount()));
  if (positions) positions->reserve(published.capacity());
  Collect collect(&published, positions);
  DecidePublished(store, live, collect);
  return published;
}
