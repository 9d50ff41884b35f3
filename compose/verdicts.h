// Why each channel of the store is or is not in the composed list: the
// verdict of every entry and the rule that decided it, for the people who
// write lists and run hosts (kivlist explain and report, the host summary).
// The published set is decided by the same pass the composer makes, with the
// same store operations, so the two can never differ.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CChannelStore;

// In the order the visibility rule tests them, then the group rule.
enum class Verdict : uint8_t {
  kPublished,   // in the composed list
  kNotCurrent,  // not named by a frequently-varying list since the last composition
  kNoName,      // without a name
  kUseTime,     // the viewer's use time is below the channel's safety level
  kRegion,      // an area rule hides it in the viewer's region
  kGroup,       // visible, but another member of its group is published
};
inline constexpr size_t kVerdictCount = 6;

// "published", "not current", "no name", "use time below its safety level",
// "region rule", "another member of its group picked".
const char* VerdictName(Verdict verdict);
// One word for tables and scripts: "published", "not-current", "no-name",
// "use-time", "region", "group".
const char* VerdictKey(Verdict verdict);

struct ChannelVerdict {
  const void* entry = nullptr;  // the store's entry (identity only; valid while the store lives)
  uint32_t channelId = 0;
  uint32_t groupId = 0;
  Verdict verdict = Verdict::kPublished;
  int64_t usedSeconds = 0;  // the use time the entry was judged with
  int64_t safeLevel = 0;
  // kRegion: 'B' blacklist, 'W' whitelist; the decoded area list; for a
  // blacklist the first rule that matched (its parts joined by ","); and the
  // viewer's region text (empty: unknown, which no area rule allows).
  char areaList = 'X';
  std::string areaText;
  std::string areaRule;
  // kGroup: the member of the group that is published (when one is).
  bool pickedKnown = false;
  uint32_t pickedId = 0;
};

struct VerdictCounts {
  std::array<size_t, kVerdictCount> byVerdict{};
  size_t total = 0;
  size_t operator[](Verdict v) const { return byVerdict[static_cast<size_t>(v)]; }
};

// "20000 channels: 13912 published, 100 not current, 0 no name, 3000 use time
// below its safety level, 2985 region rule, 3 another member of its group
// picked" (ASCII).
std::string FormatVerdictCounts(const VerdictCounts& counts);

struct VerdictReport {
  bool decided = false;  // false when the store was stopped or memory ran out
  std::string region;    // the viewer's combined region text
  int64_t usedSeconds = 0;
  VerdictCounts counts;
  std::vector<ChannelVerdict> channels;  // ascending channel ID (the map's order)
};

// Refreshes the viewer context as a composition does and decides, under the
// store lock, the verdict of every entry of the channel map by the composer's
// own pass (group selections settled, then ResolvePublishedChannel for each
// entry in ascending ID order, each channel published at most once), without
// writing a list, a log line or an event. Like a composition it settles the
// groups' selections; after a composition it finds the same published set.
// `live`: the family, as the composition's context gives it.
VerdictReport DecideVerdicts(CChannelStore& store, bool live);

// The counts alone, for a summary.
VerdictCounts CountVerdicts(CChannelStore& store, bool live);

// The channel IDs of a composed list's "Channel" elements, in list order (the
// "ID" child as written, a signed 32-bit decimal, read back unsigned). Empty
// when the text is not well-formed.
std::vector<uint32_t> ComposedChannelIds(const std::string& listText);
