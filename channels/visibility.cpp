// Whether a channel may be shown to this viewer.
#include <mutex>

#include "channels/channel_store.h"

using Guard = std::lock_guard<plat::CriticalSection>;

bool CChannelStore::IsChannelVisible(const ChannelEntryPtr& entry) {
  if (!entry) return false;
  Guard g(lock_);
  if (!c_.frequent.Contains(entry->channelId)) return false;  // not current
  if (entry->name.empty()) return false;
  if (UsedSeconds() < entry->safeLevel) return false;
  return !IsAreaBlocked(entry);
}

bool CChannelStore::IsAreaBlocked(const ChannelEntryPtr& entry) {
  if (!entry) return false;
  Guard g(lock_);
  const AreaRuleSet* set = entry->areaRules.get();
  if (set == nullptr || set->rules.empty()) return false;
  // An unknown region cannot be shown to be allowed.
  if (region_.combined.empty()) return true;
  const bool matched = set->rules.AnyMatchesIn(region_.combined);
  return set->blacklist ? matched : !matched;
}
