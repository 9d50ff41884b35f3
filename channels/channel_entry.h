// What the store keeps per channel ID: the merged description plus the
// programmes, the live figures and the area limits. Shared between the channel
// map, the groups and whoever works on it; every field is read and written
// under the store lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "channels/area_rule_set.h"
#include "channels/channel_record.h"
#include "channels/programme_list.h"

struct ChannelEntry : ChannelRecord {
  ProgrammeList programmes;                // file order
  uint16_t sourceQuality = 0;              // "SQ"
  uint16_t netQuality = 0;                 // "NQ"
  float onlineNumber = 0.0f;               // "ON" of the channel
  std::string areaListText;                // "Bl" / "Wl" exactly as received, to detect changes
  std::string areaRuleText;                // the decoded area list, for the log
  std::unique_ptr<AreaRuleSet> areaRules;  // none = no area limits
};

using ChannelEntryPtr = std::shared_ptr<ChannelEntry>;
