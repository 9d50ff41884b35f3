// What the store keeps per channel ID: the merged description plus the
// programmes, the live figures and the area limits. Shared between the channel
// map, the groups and whoever works on it; every field is read and written
// under the store lock.
//
// An entry, its texts and its programmes live in the memory of the store that
// made it (StoreArena), which the store gives back whole when it goes: no
// ChannelEntryPtr may be kept beyond the life of its store (the parsers and
// the composer hold theirs for one call; the groups belong to the store). A
// store that finds one still held when it goes keeps its memory until that
// holder lets go. Only the area rules and their text are ordinary heap
// memory, released by the store one by one.
//
// The descriptive texts of an entry share one block (store_text.h), so that
// an entry costs two blocks of the store's memory rather than one per text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include "channels/area_rule_set.h"
#include "channels/channel_record.h"
#include "channels/programme_list.h"
#include "channels/shared_text.h"
#include "channels/store_text.h"

class GroupMembers;

// Where an entry sits in the one group that indexes it (see GroupMembers).
struct GroupLink {
  const GroupMembers* memberOf = nullptr;
  uint32_t slot = 0;
};

// What the frequently-varying list sets at every refresh: placed first in
// the entry, beside its ID and safe level, so that its merge touches few of
// the entry's cache lines.
class LiveFields {
 public:
  uint16_t sourceQuality = 0;  // "SQ"
  uint16_t netQuality = 0;     // "NQ"
  float onlineNumber = 0.0f;   // "ON" of the channel
  // The decoded area list, for the log; usually the very block the area
  // rules are read from.
  SharedText areaRuleText;
  std::unique_ptr<AreaRuleSet> areaRules;  // none = no area limits

 protected:
  // The "Bl" / "Wl" text, when it is not kept as areaRuleText: a block of the
  // store's memory, its size and room (two uint32_t) and then its bytes.
  // Null when the text is empty; the address of a mark when it is the padded
  // Base64 of areaRuleText (see ChannelEntry).
  char* areaListText_ = nullptr;
};

struct ChannelEntry : GroupLink, LiveFields, ChannelFields<StoreText> {
  explicit ChannelEntry(const std::pmr::polymorphic_allocator<char>& a)
      : ChannelFields<StoreText>(&textBlock), textBlock(this, a.resource()), programmes(a) {}
  ~ChannelEntry();
  ChannelEntry(const ChannelEntry&) = delete;
  ChannelEntry& operator=(const ChannelEntry&) = delete;

  // Where the descriptive texts above lie, one after the other.
  EntryTextBlock textBlock;
  StoredProgrammeList programmes;  // file order

  // The "Bl" / "Wl" text last received, kept to detect changes (byte-wise).
  // The usual text, the padded Base64 of the decoded area list, is not kept a
  // second time: it is compared with the encoding of areaRuleText.
  bool AreaListTextIs(std::string_view text) const;
  std::string AreaListText() const;
  // Call after areaRuleText has taken the text's decoded list, if any.
  void SetAreaListText(std::string_view text);
  void ClearAreaListText();

 private:
  std::string_view KeptAreaListText() const;
  void FreeAreaListText();
};

using ChannelEntryPtr = std::shared_ptr<ChannelEntry>;

// A walk over many entries waits mostly for each one to come into the cache
// (every entry is its own block of the store's memory). Asking for the fields
// that the visibility rules and the groups read of the entry a few places
// ahead lets those waits overlap (the composer's pass and the store's group
// settling both walk that way).
constexpr size_t kEntryLookAhead = 4;
inline void PrefetchJudgedFields(const ChannelEntry& entry) {
#if defined(__GNUC__)
  __builtin_prefetch(&entry.channelId);
  __builtin_prefetch(&entry.name);
  __builtin_prefetch(&entry.groupId);
  __builtin_prefetch(&entry.areaRules);
#else
  (void)entry;
#endif
}
