// Channel groups: membership, the published member of each group and the
// group dump for the log.
#include <algorithm>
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
    auto it = groups_.find(groupId);
    if (it != groups_.end()) return it->second;
    auto group = std::make_shared<ChannelGroup>();
    groups_.emplace(groupId, group);
    return group;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

bool ChannelGroup::Contains(const ChannelEntry* entry) {
  if (index_.size() != members.size()) {
    index_.clear();
    for (const auto& m : members) index_.insert(m.get());
  }
  return index_.count(entry) != 0;
}

bool CChannelStore::AddMember(ChannelGroup* group, const ChannelEntryPtr& entry) {
  if (group == nullptr || !entry) return true;
  Guard g(lock_);
  try {
    if (group->Contains(entry.get())) return true;
    group->members.push_back(entry);
    try {
      group->NoteAdded(entry.get());
    } catch (const std::bad_alloc&) {
      group->members.pop_back();
      return false;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  group->groupId = entry->groupId;
  return true;
}

void CChannelStore::RemoveMember(ChannelGroup* group, uint32_t channelId) {
  if (group == nullptr) return;
  Guard g(lock_);
  // An entry carries the ID it is kept under, so the map's entry tells at
  // once whether the channel is a member; only a member's place is looked up,
  // by address, without reading the other members. An entry whose ID field
  // was changed from its key goes the long way.
  auto it = group->members.end();
  auto known = channels_.find(channelId);
  if (known != channels_.end() && known->second->channelId == channelId) {
    const ChannelEntry* mapped = known->second.get();
    try {
      if (!group->Contains(mapped)) return;
    } catch (const std::bad_alloc&) {
      // Looked up the long way below.
    }
    it = std::find_if(group->members.begin(), group->members.end(),
                      [mapped](const ChannelEntryPtr& m) { return m.get() == mapped; });
  }
  if (it == group->members.end()) {
    it = std::find_if(group->members.begin(), group->members.end(),
                      [channelId](const ChannelEntryPtr& m) { return m->channelId == channelId; });
  }
  if (it == group->members.end()) return;
  group->NoteRemoved(it->get());
  group->members.erase(it);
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
  for (const auto& [id, entry] : channels_) {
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
  if (groups_.empty()) return;
  if (!LogEnabled()) return;  // only log lines below
  LogLine("channel_group", "**************************");
  for (const auto& [id, group] : groups_) {
    LogLine("channel_group", "---------------------");
    for (const auto& m : group->members) {
      const bool chosen = group->selected == m->channelId;
      LogLine("channel_group", "groupid=%u,ID=%u,Name=%s,index=%s,%s", m->groupId, m->channelId,
              m->name.c_str(), m->index.c_str(), chosen ? "{\xd1\xa1\xd6\xd0}" /* {选中} */ : "-");
    }
  }
}
