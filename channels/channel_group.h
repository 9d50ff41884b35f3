// Channels that stand in for one another: at most one of them, the selected
// channel, is published. Read and written under the store lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "channels/channel_entry.h"

struct ChannelGroup {
  uint32_t groupId = 0;                  // 0 until the first member is added
  uint32_t selected = 0;                 // channel ID of the published member, 0 = none
  std::vector<ChannelEntryPtr> members;  // insertion order, no entry twice
};

using ChannelGroupPtr = std::shared_ptr<ChannelGroup>;
