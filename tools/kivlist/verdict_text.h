// The verdicts of compose/verdicts.h in words, for explain and report.
#pragma once

#include <string>

#include "compose/verdicts.h"

namespace kivlist {

// Why the channel is not published, in code page 936 bytes where the list's
// texts appear (area lists, the region); "" for a published channel.
std::string VerdictReason(const ChannelVerdict& v, const std::string& region);

}  // namespace kivlist
