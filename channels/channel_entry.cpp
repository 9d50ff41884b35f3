// How an entry keeps the area list text it was last given.
#include "channels/channel_entry.h"

#include "channels/area_rules.h"

bool ChannelEntry::AreaListTextIs(std::string_view text) const {
  if (areaListIsRuleText_) return IsBase64Of(text, areaRuleText);
  return text == std::string_view(areaListText_);
}

std::string ChannelEntry::AreaListText() const {
  if (areaListIsRuleText_) return EncodeBase64(areaRuleText);
  return std::string(areaListText_);
}

void ChannelEntry::SetAreaListText(std::string_view text) {
  if (!text.empty() && IsBase64Of(text, areaRuleText)) {
    areaListIsRuleText_ = true;
    areaListText_.clear();
    areaListText_.shrink_to_fit();  // gives its room back
    return;
  }
  // Into the room the previous text had, when it fits.
  areaListText_.assign(text.data(), text.size());
  areaListIsRuleText_ = false;
}

void ChannelEntry::ClearAreaListText() {
  areaListIsRuleText_ = false;
  areaListText_.clear();
  areaListText_.shrink_to_fit();
}
