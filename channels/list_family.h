// The bits of the Start argument and the family of lists they choose. The
// public header gives the same values to hosts (its kStart... constants; a
// compile-time check holds them equal). The family is decided here only:
// the service picks the list files by it, the composer the statistics section
// and the log texts.
#pragma once

#include <cstdint>

enum StartFlag : uint32_t {
  kStartFileService = 1,     // fetch through the P2P file service
  kStartDownloadModule = 2,  // fetch through the XML download module
  kStartLive = 4,            // the live family of lists
  kStartOnDemand = 8,        // the on-demand family
};

enum class ListFamily { kNone, kLive, kOnDemand };

// kStartLive wins over kStartOnDemand; neither bit: no family (no list files).
constexpr ListFamily FamilyOf(uint32_t startFlags) {
  if (startFlags & kStartLive) return ListFamily::kLive;
  if (startFlags & kStartOnDemand) return ListFamily::kOnDemand;
  return ListFamily::kNone;
}

// The composer counts everything that is not live as on-demand.
constexpr bool IsLiveStart(uint32_t startFlags) {
  return FamilyOf(startFlags) == ListFamily::kLive;
}
