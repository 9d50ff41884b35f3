// The attributes of one frequently-varying "Channel" element that its merge
// applies unconditionally (figures, safe level) or on change (area list).
#pragma once

#include <cstdint>
#include <string>

struct FrequentValues {
  uint32_t channelId = 0;      // "ID"
  uint16_t sourceQuality = 0;  // "SQ"
  uint16_t netQuality = 0;     // "NQ"
  float onlineNumber = 0.0f;   // "ON"
  int64_t safeLevel = 0;       // "SafeLevel"
  std::string areaListText;    // "Bl", or "Wl" when "Bl" is empty
  bool blacklist = true;       // true when the text came from "Bl"
};
