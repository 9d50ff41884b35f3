// Whether a channel may be shown to this viewer.
#include <mutex>

#include "channels/channel_store.h"

using Guard = std::lock_guard<plat::CriticalSection>;

bool CChannelStore::IsChannelVisible(const ChannelEntryPtr& entry) {
  if (!entry) return false;
  // Held across the call to IsAreaBlocked, which takes it again, so the lock must allow re-entry
  // by its owner.
  Guard g(lock_);
  if (!c_.frequent.Contains(entry->channelId)) return false;  // not current
  if (entry->name.empty()) return false;
  // Reaching the level is enough: with safeLevel 600, 599 seconds fails and 600 passes.
  if (viewer_.UsedSeconds() < entry->safeLevel) return false;
  return !IsAreaBlocked(entry);
}

bool CChannelStore::IsAreaBlocked(const ChannelEntryPtr& entry) {
  if (!entry) return false;
  Guard g(lock_);
  const AreaRuleSet* set = entry->areaRules.get();
  return set != nullptr && viewer_.AreaRulesHide(*set);
}
