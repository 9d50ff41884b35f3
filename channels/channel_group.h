// Channels that stand in for one another: at most one of them, the selected
// channel, is published. Read and written under the store lock. A group lives
// in the memory of the store that made it, like its entries (channel_entry.h).
#pragma once

#include <cstdint>
#include <memory>
#include <memory_resource>
#include <optional>

#include "channels/channel_entry.h"
#include "channels/group_members.h"

struct ChannelGroup {
  explicit ChannelGroup(const std::pmr::polymorphic_allocator<char>& a) : members(a) {}

  uint32_t groupId = 0;  // 0 until the first member is added
  // Channel ID of the published member, when there is one. Any ID, 0 (a
  // "Channel" without an ID) included, can be selected, so "has a selection"
  // is kept apart from the ID.
  std::optional<uint32_t> selected;
  // Channel ID of the entry in whose place the selection is published: the
  // first visible entry of the group in ascending ID order (see
  // ResolvePublishedChannel). None: at the selection's own entry.
  std::optional<uint32_t> publishAt;
  GroupMembers members;  // insertion order, no entry twice
};

using ChannelGroupPtr = std::shared_ptr<ChannelGroup>;
