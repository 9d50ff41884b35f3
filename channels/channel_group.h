// Channels that stand in for one another: at most one of them, the selected
// channel, is published. Read and written under the store lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "channels/channel_entry.h"

struct ChannelGroup {
  uint32_t groupId = 0;  // 0 until the first member is added
  // Channel ID of the published member, when there is one. Any ID, 0 (a
  // "Channel" without an ID) included, can be selected, so "has a selection"
  // is kept apart from the ID.
  std::optional<uint32_t> selected;
  std::vector<ChannelEntryPtr> members;  // insertion order, no entry twice
};

using ChannelGroupPtr = std::shared_ptr<ChannelGroup>;
