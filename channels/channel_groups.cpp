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

ChannelEntryPtr CChannelStore::ResolvePublishedChannel(const ChannelEntryPtr& entry) {
  if (!entry) return nullptr;
  Guard g(lock_);
  const bool visible = IsChannelVisible(entry);
  if (entry->groupId == 0) return visible ? entry : nullptr;
  ChannelGroupPtr group = FindOrCreateGroup(entry->groupId);
  if (!group) return visible ? entry : nullptr;
  if (visible) {
    if (!group->selected) {
      // A pick made here is published only at its own entry, so that no
      // pass publishes it twice. After SettleGroupSelections every group
      // with a visible member already has its selection.
      ChannelEntryPtr picked = PickVisibleMember(group.get());
      return picked == entry ? entry : nullptr;
    }
    return group->selected == entry->channelId ? entry : nullptr;
  }
  RemoveMember(group.get(), entry->channelId);
  // Fixes the selection for the members still to come.
  PickVisibleMember(group.get());
  return nullptr;
}

void CChannelStore::SettleGroupSelections() {
  Guard g(lock_);
  // The same walk and the same changes to the groups as the publishing pass
  // makes, so that the pass that follows finds every selection settled.
  for (const auto& [id, entry] : c_.channels) {
    if (!entry || entry->groupId == 0) continue;
    ChannelGroupPtr group = FindOrCreateGroup(entry->groupId);
    if (!group) continue;
    if (!IsChannelVisible(entry)) {
      RemoveMember(group.get(), entry->channelId);
      PickVisibleMember(group.get());
    } else if (!group->selected) {
      PickVisibleMember(group.get());
    }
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
