/*
 * Clears every group's publishAt, then walks the channels, dropping invisible ones from their
 * groups and having a group without a selection pick a visible member.
 */
#include "channels/testing/settle_reference.h"

#include <mutex>

void SettleGroupSelectionsByReference(CChannelStore& store) {
  std::lock_guard<plat::CriticalSection> hold(store.Lock());
  for (const auto& [id, group] : store.Groups()) group->publishAt.reset();
  for (const auto& [id, entry] : store.Channels()) {
    if (!entry || entry->groupId == 0) continue;
    ChannelGroupPtr group = store.FindOrCreateGroup(entry->groupId);
    if (!group) continue;
    if (!store.IsChannelVisible(entry)) {
      store.RemoveMember(group.get(), entry->channelId);
      store.PickVisibleMember(group.get());
      continue;
    }
    if (!group->selected) store.PickVisibleMember(group.get());
    // Only an empty publishAt is filled, so with visible channels 5 and 9 it stays 5.
    if (group->selected && !group->publishAt) group->publishAt = entry->channelId;
  }
}
