// Construction, containers, sets and the stop of the store.
#include "channels/channel_store.h"

#include <algorithm>
#include <mutex>
#include <new>

using Guard = std::lock_guard<plat::CriticalSection>;

CChannelStore::Containers::Containers(StoreArena* arena)
    : channels(arena), made(arena), madeIds(arena), groups(arena), frequent(arena), fixed(arena) {}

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
  if (cursor.haveAt_ && cursor.at_->first <= channelId) {
    auto it = cursor.at_;
    if (it->first == channelId) return it;
    ++it;
    if (it == map.end() || it->first >= channelId) return it;
  }
  return map.lower_bound(channelId);
}

size_t CChannelStore::MadeLowerBound(uint32_t channelId, size_t hint) const {
  const auto& ids = c_.madeIds;
  const size_t n = ids.size();
  // The same shortcut on the flat keys, which lie side by side in memory.
  if (hint < n && ids[hint] <= channelId) {
    if (ids[hint] == channelId) return hint;
    if (hint + 1 == n || ids[hint + 1] >= channelId) return hint + 1;
  }
  return static_cast<size_t>(std::lower_bound(ids.begin(), ids.end(), channelId) - ids.begin());
}

ChannelCursor& CChannelStore::CursorFor(ChannelCursor* cursor) {
  if (cursor == nullptr) cursor = &c_.last;
  if (cursor->store_ != this) {
    *cursor = ChannelCursor();
    cursor->store_ = this;
  }
  return *cursor;
}

ChannelEntryPtr CChannelStore::FindOrCreateChannel(uint32_t channelId, ChannelCursor* given) {
  Guard g(lock_);
  ChannelCursor& cursor = CursorFor(given);
  try {
    // While the entries were made in ascending order, the flat keys find
    // them, and a new highest ID goes at the end (where the map's hint needs
    // no search either).
    bool atEnd = false;
    if (c_.madeAscending) {
      const size_t i = MadeLowerBound(channelId, cursor.index_);
      cursor.index_ = i;
      if (i < c_.madeIds.size() && c_.madeIds[i] == channelId) return c_.made[i];
      atEnd = i == c_.madeIds.size();
    }
    ChannelMap::iterator it = c_.channels.end();
    if (!atEnd) {
      it = LowerBound(channelId, cursor);
      if (it != c_.channels.end() && it->first == channelId) {
        cursor.at_ = it;
        cursor.haveAt_ = true;
        return it->second;
      }
    }
    auto entry = std::allocate_shared<ChannelEntry>(
        StoreObjectAllocator<ChannelEntry>(arena_.get()), Alloc());
    // The entry carries its own key from the start, so that a channel named
    // only by the time-varying list logs and matches under its real ID.
    entry->channelId = channelId;
    if (c_.made.size() == c_.made.capacity() || c_.madeIds.size() == c_.madeIds.capacity()) {
      c_.made.reserve(2 * c_.made.size() + 64);
      c_.madeIds.reserve(c_.made.capacity());
    }
    cursor.at_ = c_.channels.emplace_hint(it, channelId, entry);
    cursor.haveAt_ = true;
    // Made below an entry made before: the flat array is no longer in order.
    if (!atEnd) c_.madeAscending = false;
    c_.made.push_back(entry);  // has room: cannot fail
    c_.madeIds.push_back(channelId);
    return entry;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

ChannelEntryPtr CChannelStore::FindChannel(uint32_t channelId) {
  Guard g(lock_);
  ChannelCursor& cursor = CursorFor(nullptr);
  if (c_.madeAscending) {
    const size_t i = MadeLowerBound(channelId, cursor.index_);
    if (i == c_.madeIds.size() || c_.madeIds[i] != channelId) return nullptr;
    cursor.index_ = i;
    return c_.made[i];
  }
  auto it = LowerBound(channelId, cursor);
  if (it == c_.channels.end() || it->first != channelId) return nullptr;
  cursor.at_ = it;
  cursor.haveAt_ = true;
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
