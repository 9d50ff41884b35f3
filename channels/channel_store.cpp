// Construction, containers, sets and the stop of the store.
#include "channels/channel_store.h"

#include <mutex>
#include <new>

using Guard = std::lock_guard<plat::CriticalSection>;

CChannelStore::Containers::Containers(StoreArena* arena)
    : channels(arena), made(arena), groups(arena), frequent(arena), fixed(arena) {}

CChannelStore::Containers::~Containers() = default;

CChannelStore::CChannelStore() : arena_(std::make_unique<StoreArena>()), c_(arena_.get()) {
  ready_.Make();
}

CChannelStore::~CChannelStore() {
  bool whole = false;
  {
    Guard g(lock_);
    whole = OnlyTheStoreHolds();
    if (whole) {
      // Nothing outside the store refers to its entries or groups: the arena
      // goes whole, with the containers and entries in it. Only the area
      // rules and their text are heap memory of their own.
      for (const ChannelEntryPtr& entry : c_.made) {
        entry->areaRules.reset();
        entry->areaRuleText.clear();
      }
    } else {
      // Someone still holds an entry or group (a thread that never ended, a
      // reference kept too long): release the store's own references one by
      // one; what is still held keeps the arena until its holder lets go.
      c_.~Containers();
    }
  }
  if (whole) {
    arena_.reset();
  } else {
    arena_.release()->ReleaseOwner();
  }
}

bool CChannelStore::OnlyTheStoreHolds() {
  size_t inGroups = 0;
  for (const auto& [id, group] : c_.groups) {
    if (group.use_count() != 1 || group->members.Unindexed() != 0) return false;
    inGroups += group->members.size();
  }
  // An entry is held by the map, the list of made entries and the one group
  // that indexes it.
  if (c_.made.size() != c_.channels.size()) return false;
  size_t indexed = 0;
  for (const ChannelEntryPtr& entry : c_.made) {
    const long expected = entry->memberOf != nullptr ? 3 : 2;
    if (entry.use_count() != expected) return false;
    if (entry->memberOf != nullptr) ++indexed;
  }
  // And every group member is one of those (no group holds an entry of
  // another store, and no other group indexes one of these).
  return inGroups == indexed;
}

size_t CChannelStore::ChannelCountInMap() {
  Guard g(lock_);
  return c_.channels.size();
}

size_t CChannelStore::FixedChannelCount() {
  Guard g(lock_);
  return c_.fixed.size();
}

size_t CChannelStore::FrequentChannelCount() {
  Guard g(lock_);
  return c_.frequent.size();
}

bool CChannelStore::IsFrequentChannel(uint32_t channelId) {
  Guard g(lock_);
  return c_.frequent.Contains(channelId);
}

bool CChannelStore::IsFixedChannel(uint32_t channelId) {
  Guard g(lock_);
  return c_.fixed.Contains(channelId);
}

ChannelMap::iterator CChannelStore::LowerBound(uint32_t channelId, const ChannelCursor& cursor) {
  ChannelMap& map = c_.channels;
  // The remembered entry or its successor answers a sorted list's next ID
  // without a search from the root.
  auto it = cursor.at_;
  if (cursor.store_ == this && it->first <= channelId) {
    if (it->first == channelId) return it;
    ++it;
    if (it == map.end() || it->first >= channelId) return it;
  }
  return map.lower_bound(channelId);
}

ChannelEntryPtr CChannelStore::FindOrCreateChannel(uint32_t channelId, ChannelCursor* cursor) {
  Guard g(lock_);
  if (cursor == nullptr) cursor = &c_.last;
  try {
    auto it = LowerBound(channelId, *cursor);
    if (it != c_.channels.end() && it->first == channelId) {
      cursor->store_ = this;
      cursor->at_ = it;
      return it->second;
    }
    auto entry = std::allocate_shared<ChannelEntry>(
        StoreObjectAllocator<ChannelEntry>(arena_.get()), Alloc());
    // The entry carries its own key from the start, so that a channel named
    // only by the time-varying list logs and matches under its real ID.
    entry->channelId = channelId;
    if (c_.made.size() == c_.made.capacity()) c_.made.reserve(2 * c_.made.size() + 64);
    cursor->at_ = c_.channels.emplace_hint(it, channelId, entry);
    cursor->store_ = this;
    if (!c_.made.empty() && c_.lastMadeId > channelId) c_.madeAscending = false;
    c_.lastMadeId = channelId;
    c_.made.push_back(entry);  // has room: cannot fail
    return entry;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

ChannelEntryPtr CChannelStore::FindChannel(uint32_t channelId) {
  Guard g(lock_);
  auto it = LowerBound(channelId, c_.last);
  if (it == c_.channels.end() || it->first != channelId) return nullptr;
  c_.last.store_ = this;
  c_.last.at_ = it;
  return it->second;
}

void CChannelStore::NoteFixedChannel(uint32_t channelId) {
  Guard g(lock_);
  try {
    c_.fixed.Insert(channelId);
  } catch (const std::bad_alloc&) {
    // The fixed set only feeds a log count; a lost ID costs nothing else.
  }
}

void CChannelStore::NoteFrequentChannel(uint32_t channelId) {
  Guard g(lock_);
  try {
    c_.frequent.Insert(channelId);
  } catch (const std::bad_alloc&) {
    // The channel is then not current for this composition.
  }
}

void CChannelStore::ClearFixedChannels() {
  Guard g(lock_);
  c_.fixed.clear();
}

void CChannelStore::ClearFrequentChannels() {
  Guard g(lock_);
  c_.frequent.clear();
}

void CChannelStore::Shutdown() {
  stop_.store(true, std::memory_order_relaxed);
  ready_.SignalAndClose();
}

bool CChannelStore::Renew() {
  if (!ready_.Make()) {
    ready_.Close();
    stop_.store(true, std::memory_order_relaxed);
    return false;
  }
  ClearFrequentChannels();
  ClearFixedChannels();
  stop_.store(false, std::memory_order_relaxed);
  return true;
}
