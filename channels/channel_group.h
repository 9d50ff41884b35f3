// Channels that stand in for one another: at most one of them, the selected
// channel, is published. Read and written under the store lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include "channels/channel_entry.h"

struct ChannelGroup {
  uint32_t groupId = 0;  // 0 until the first member is added
  // Channel ID of the published member, when there is one. Any ID, 0 (a
  // "Channel" without an ID) included, can be selected, so "has a selection"
  // is kept apart from the ID.
  std::optional<uint32_t> selected;
  std::vector<ChannelEntryPtr> members;  // insertion order, no entry twice

  // Which entries are members, so that a change of membership does not scan
  // the group. Kept by the store's operations; a change made to `members`
  // directly is noticed by the count and the index rebuilt.
  bool Contains(const ChannelEntry* entry);
  void NoteAdded(const ChannelEntry* entry) { index_.insert(entry); }
  void NoteRemoved(const ChannelEntry* entry) { index_.erase(entry); }

 private:
  std::unordered_set<const ChannelEntry*> index_;
};

using ChannelGroupPtr = std::shared_ptr<ChannelGroup>;
