// Channel groups: membership, the published member of each group and the
// group dump for the log.
#include <mutex>
#include <new>

#include "channels/channel_store.h"
#include "diag/log.h"
#include "platform/clock.h"
#include "platform/crt.h"

using Guard = std::lock_guard<plat::CriticalSection>;

ChannelGroupPtr CChannelStore::FindOrCreateGroup(uint32_t groupId) {
  if (groupId == 0) return nullptr;
  Guard g(lock_);
  try {
    auto it = c_.groups.lower_bound(groupId);
    if (it != c_.groups.end() && it->first == groupId) return it->second;
    auto group = std::allocate_shared<ChannelGroup>(
        StoreObjectAllocator<ChannelGroup>(arena_.get()), Alloc());
    c_.groups.emplace_hint(it, groupId, group);
    return group;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

bool CChannelStore::AddMember(ChannelGroup* group, const ChannelEntryPtr& entry) {
  if (group == nullptr || !entry) return true;
  Guard g(lock_);
  if (group->members.Contains(entry.get())) return true;
  try {
    group->members.Append(entry);
  } catch (const std::bad_alloc&) {
    return false;
  }
  group->groupId = entry->groupId;
  return true;
}

void CChannelStore::RemoveMember(ChannelGroup* group, uint32_t channelId) {
  if (group == nullptr) return;
  Guard g(lock_);
  // The selection is no longer published in the place of a channel that
  // leaves (or, not a member, is found invisible).
  if (group->publishAt == channelId) group->publishAt.reset();
  // An entry carries the ID it is kept under, so the map's entry is the
  // member to remove, found by its slot without reading the other members.
  // Only when no entry under this key carries it (an ID field changed from
  // its key) is the group searched by the field.
  const ChannelEntry* member = nullptr;
  auto known = c_.channels.find(channelId);
  if (known != c_.channels.end() && known->second->channelId == channelId) {
    if (!group->members.Contains(known->second.get())) return;
    member = known->second.get();
  } else {
    member = group->members.FindByIdField(channelId);
    if (member == nullptr) return;
  }
  group->members.Remove(member);
  if (group->selected == channelId) group->selected.reset();
}

ChannelEntryPtr CChannelStore::PickRandomMember(ChannelGroup* group) {
  if (group == nullptr) return nullptr;
  Guard g(lock_);
  if (group->selected || group->members.empty()) return nullptr;
  plat::Srand(plat::GetTickCount());
  size_t index = static_cast<size_t>(plat::Rand()) % group->members.size();
  ChannelEntryPtr picked = group->members[index];
  group->selected = picked->channelId;
  return picked;
}

ChannelEntryPtr CChannelStore::PickVisibleMember(ChannelGroup* group) {
  if (group == nullptr) return nullptr;
  Guard g(lock_);
  // Every round either returns or removes one member, so this ends.
  for (;;) {
    ChannelEntryPtr picked = PickRandomMember(group);
    if (!picked) return nullptr;
    if (IsChannelVisible(picked)) return picked;
    RemoveMember(group, picked->channelId);  // clears the selection it made
  }
}

// A group's selection is published in the place of the group's first
// visible entry in ascending ID order, where a pass that makes the pick there
// returns it, and nowhere else: at the selection's own entry, when that comes
// later, nothing more is returned. So a group is published once per pass, at
// the same place as when its pick is made during the pass, also when the
// selections were settled before the pass began.
ChannelEntryPtr CChannelStore::ResolvePublishedChannel(const ChannelEntryPtr& entry) {
  if (!entry) return nullptr;
  Guard g(lock_);
  const bool visible = IsChannelVisible(entry);
  if (entry->groupId == 0) return visible ? entry : nullptr;
  ChannelGroupPtr group = FindOrCreateGroup(entry->groupId);
  if (!group) return visible ? entry : nullptr;
  const uint32_t id = entry->channelId;
  if (!visible) {
    RemoveMember(group.get(), id);  // also gives up this entry's place
    // Fixes the selection for the members still to come.
    PickVisibleMember(group.get());
    return nullptr;
  }
  if (!group->selected) {
    ChannelEntryPtr picked = PickVisibleMember(group.get());
    if (picked) group->publishAt = id;
    return picked;
  }
  const uint32_t selected = *group->selected;
  if (group->publishAt == id) {
    if (selected == id) return entry;
    ChannelEntryPtr chosen = SelectedMember(group.get());
    if (chosen && IsChannelVisible(chosen)) return chosen;
    // The selection is dealt with at its own entry.
    group->publishAt.reset();
    return nullptr;
  }
  if (selected != id) return nullptr;
  // At the selection's own entry: published here unless a place before it
  // already took it.
  if (group->publishAt && *group->publishAt < id) return nullptr;
  group->publishAt = id;
  return entry;
}

ChannelEntryPtr CChannelStore::SelectedMember(ChannelGroup* group) {
  if (group == nullptr || !group->selected) return nullptr;
  Guard g(lock_);
  auto known = c_.channels.find(*group->selected);
  if (known != c_.channels.end() && known->second->channelId == *group->selected &&
      group->members.Contains(known->second.get())) {
    return known->second;
  }
  const ChannelEntry* member = group->members.FindByIdField(*group->selected);
  if (member == nullptr) return nullptr;
  for (const auto& m : group->members) {
    if (m.get() == member) return m;
  }
  return nullptr;
}

// The entry kept under `key` leaves the group as RemoveMember(group,
// entry->channelId) has it leave, without looking the key up again when the
// entry carries it.
void CChannelStore::RemoveKeptMember(ChannelGroup* group, const ChannelEntry* entry, uint32_t key) {
  const uint32_t channelId = entry->channelId;
  if (channelId != key) {
    RemoveMember(group, channelId);
    return;
  }
  if (group->publishAt == channelId) group->publishAt.reset();
  if (!group->members.Contains(entry)) return;
  group->members.Remove(entry);
  if (group->selected == channelId) group->selected.reset();
}

void CChannelStore::SettleGroupSelections() {
  Guard g(lock_);
  for (const auto& [id, group] : c_.groups) group->publishAt.reset();
  // The same walk and the same changes to the groups as the publishing pass
  // makes, so that the pass that follows finds every selection settled, and
  // the place of each group's first visible entry.
  // The group of the entry before, when the next entry is in it too.
  uint32_t lastId = 0;
  ChannelGroupPtr last;
  auto settle = [&](const ChannelEntryPtr& entry, uint32_t key) REQUIRES(lock_) {
    if (!entry || entry->groupId == 0) return;
    if (entry->groupId != lastId || !last) {
      last = FindOrCreateGroup(entry->groupId);
      lastId = entry->groupId;
    }
    ChannelGroup* group = last.get();
    if (!group) return;
    if (!IsChannelVisible(entry)) {
      RemoveKeptMember(group, entry.get(), key);
      PickVisibleMember(group);
      return;
    }
    if (!group->selected) PickVisibleMember(group);
    if (group->selected && !group->publishAt) group->publishAt = entry->channelId;
  };
  // The flat array when it is in ID order: no walk along the map's links.
  if (const auto* inOrder = ChannelsInIdOrder()) {
    const size_t n = inOrder->size();
    for (size_t i = 0; i < n; ++i) {
      if (i + kEntryLookAhead < n && (*inOrder)[i + kEntryLookAhead])
        PrefetchJudgedFields(*(*inOrder)[i + kEntryLookAhead]);
      settle((*inOrder)[i], c_.madeIds[i]);
    }
  } else {
    for (const auto& [id, entry] : c_.channels) settle(entry, id);
  }
}

void CChannelStore::DumpGroups() {
  Guard g(lock_);
  if (c_.groups.empty()) return;
  if (!LogEnabled()) return;  // only log lines below
  LogLine("channel_group", "**************************");
  for (const auto& [id, group] : c_.groups) {
    LogLine("channel_group", "---------------------");
    for (const auto& m : group->members) {
      const bool chosen = group->selected == m->channelId;
      LogLine("channel_group", "groupid=%u,ID=%u,Name=%s,index=%s,%s", m->groupId, m->channelId,
              m->name.c_str(), m->index.c_str(), chosen ? "{\xd1\xa1\xd6\xd0}" /* {选中} */ : "-");
    }
  }
}
