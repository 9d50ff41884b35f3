// The merged channel data of one service object: one entry per channel ID,
// the channel groups, the sets of channels the latest lists named and the
// stop flag; beside them the three list-ready events (list_ready_events.h), the list-wide figures
// (list_figures.h) and the viewer the visibility rules judge for (viewer_state.h). Entries and
// groups, once created, stay until the store is destroyed.
//
// Locking: one recursive lock guards the containers and every entry's and
// group's fields. Every operation below that touches them takes it itself;
// a caller that reads several of them consistently (the composer) holds
// Lock() around the whole read. The stop flag is an atomic read without the
// lock; the figures and the viewer keep their own rules.
//
// Memory: entries, groups, their texts and programmes and the containers live
// in the store's own arena (store_arena.h), which the store gives back in big
// chunks when it goes instead of freeing every entry. No ChannelEntryPtr or
// ChannelGroupPtr may be kept beyond the store (see channel_entry.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <memory_resource>
#include <string>
#include <vector>

#include "channels/channel_entry.h"
#include "channels/channel_group.h"
#include "channels/channel_record.h"
#include "channels/frequent_values.h"
#include "channels/id_set.h"
#include "channels/list_figures.h"
#include "channels/list_ready_events.h"
#include "channels/programme_item.h"
#include "channels/programme_list.h"
#include "channels/store_arena.h"
#include "channels/viewer_state.h"
#include "platform/sync.h"

class CXmlDoc;

using ChannelMap = std::pmr::map<uint32_t, ChannelEntryPtr>;
using GroupMap = std::pmr::map<uint32_t, ChannelGroupPtr>;

// Where one walk through ascending channel IDs (one list being read) was
// last in a store's map, so that the next ID is looked for there first. Used
// with one store only; entries are never removed, so the place stays valid.
class ChannelCursor {
 private:
  friend class CChannelStore;
  const void* store_ = nullptr;
  size_t index_ = SIZE_MAX;  // in the store's flat array
  bool haveAt_ = false;
  ChannelMap::iterator at_;  // in the map, when haveAt_
};

class CChannelStore {
 public:
  CChannelStore();
  ~CChannelStore();
  CChannelStore(const CChannelStore&) = delete;
  CChannelStore& operator=(const CChannelStore&) = delete;

  // --- lock and containers -------------------------------------------------
  // The store lock (recursive). Hold it while reading Channels(), Groups(),
  // the sets or any entry's fields.
  plat::CriticalSection& Lock() RETURN_CAPABILITY(lock_) { return lock_; }
  // Ascending channel ID.
  const ChannelMap& Channels() const REQUIRES(lock_) { return c_.channels; }
  // Ascending group ID.
  const GroupMap& Groups() const REQUIRES(lock_) { return c_.groups; }
  // Every entry once, in ascending channel ID order, as a flat array, when
  // the entries were made in that order (the lists arrive sorted by ID);
  // otherwise null, and the map is the way to walk them in order.
  const std::pmr::vector<ChannelEntryPtr>* ChannelsInIdOrder() const REQUIRES(lock_) {
    return c_.madeAscending ? &c_.made : nullptr;
  }
  // The store's memory, for tests and benchmarks.
  StoreArena& Arena() { return *arena_; }
  size_t ChannelCountInMap();
  size_t FixedChannelCount();
  size_t FrequentChannelCount();
  bool IsFrequentChannel(uint32_t channelId);
  bool IsFixedChannel(uint32_t channelId);

  // Returns the entry for `channelId`, creating an empty one (holding only
  // its ID) when absent. Null only when memory runs out. Any value, 0
  // included, is a valid ID.
  // `given`: a reader that asks for ascending IDs keeps one, so that two
  // lists read at once do not spoil each other's place (without one the
  // store's own is used).
  ChannelEntryPtr FindOrCreateChannel(uint32_t channelId, ChannelCursor* given = nullptr);
  // Returns the existing entry or null; creates nothing.
  ChannelEntryPtr FindChannel(uint32_t channelId);

  void NoteFixedChannel(uint32_t channelId);
  void NoteFrequentChannel(uint32_t channelId);
  void ClearFixedChannels();
  void ClearFrequentChannels();

  // --- merges (each holds the lock for its whole duration) -----------------
  // Replaces the whole description except the safe level; moves the entry
  // between groups as the record's group ID says.
  void MergeFixedRecord(const ChannelEntryPtr& entry, const ChannelRecord& record);
  void MergeFixedRecord(const ChannelEntryPtr& entry, const ChannelRecordView& record);
  // Replaces the programme list (file order).
  void ReplaceProgrammes(const ChannelEntryPtr& entry, std::vector<ProgrammeItem> items);
  // The same for a list built packed: copied into the entry's own room.
  void ReplaceProgrammeList(const ChannelEntryPtr& entry, const ProgrammeList& items);
  // Sets figures, safe level and area limits; overlays the record's non-empty,
  // nonzero descriptive fields. Group and programmes are left alone.
  void MergeFrequentRecord(const ChannelEntryPtr& entry, const ChannelRecord& record,
                           const FrequentValues& values);
  void MergeFrequentRecord(const ChannelEntryPtr& entry, const ChannelRecordView& record,
                           const FrequentValues& values);

  // --- channel element, visibility and groups -------------------------------
  // Reads the child elements of the "Channel" element whose inside is the
  // document's current level into `record`. Forward-only search in the
  // order ID, Name, Genera, Group, Pub, Comment, Index, URL, Media, Pro.
  // Throws std::bad_alloc when memory runs out.
  static void ReadChannelElement(CXmlDoc& doc, ChannelRecord& record);
  // The same with the texts as views: into the document text, or into
  // *scratch (emptied first) where they needed decoding. Throws
  // std::bad_alloc when the scratch cannot be made big enough.
  static void ReadChannelElement(CXmlDoc& doc, ChannelRecordView& record, std::string* scratch);
  // The same for the "Channel" element at `channel`, leaving the document's
  // positions alone (so that several threads may read one document none
  // edits), with the decoded texts appended to *scratch, which must have
  // room for doc.ElementLength(channel) more bytes.
  static void ReadChannelElementAt(const CXmlDoc& doc, uint32_t channel, ChannelRecordView& record,
                                   std::string* scratch);
  // Current (in the frequent set), named, allowed by the used seconds and
  // not blocked by area rules. False for null.
  bool IsChannelVisible(const ChannelEntryPtr& entry);
  bool IsAreaBlocked(const ChannelEntryPtr& entry);
  // Fixes every group's selection before a publishing pass: walks the channel
  // map in ascending ID order, drops the members found invisible from their
  // groups, picks a visible member for every group left without a selection
  // and notes the group's first visible entry, where the pass publishes the
  // selection. Without it, a group whose selection turns invisible could get
  // a new pick among the members the pass has already gone by, and publish
  // nothing in that pass.
  void SettleGroupSelections();
  // The entry to publish in this entry's place (which may be another member
  // of the entry's group), or null. Within one pass over the channel map in
  // ascending ID order each group is published at most once, and after
  // SettleGroupSelections exactly once when it has a visible member: in the
  // place of its first visible entry (see channel_groups.cpp).
  ChannelEntryPtr ResolvePublishedChannel(const ChannelEntryPtr& entry);
  // The member the group has selected, or null.
  ChannelEntryPtr SelectedMember(ChannelGroup* group);
  // Group ID 0 gives null and creates nothing; otherwise the group, created
  // empty when absent (null only when memory runs out).
  ChannelGroupPtr FindOrCreateGroup(uint32_t groupId);
  // Appends the entry unless the same object is a member; the group takes the
  // entry's group ID. Null entry or group adds nothing.
  bool AddMember(ChannelGroup* group, const ChannelEntryPtr& entry);
  // Removes the first member with this channel ID, clearing the selection
  // when it was that member.
  void RemoveMember(ChannelGroup* group, uint32_t channelId);
  ChannelEntryPtr PickVisibleMember(ChannelGroup* group);
  ChannelEntryPtr PickRandomMember(ChannelGroup* group);
  // Writes the groups and their members to the "channel_group" log.
  void DumpGroups();

  // --- stop flag and list-ready events --------------------------------------
  bool IsStopped() const { return stop_.load(std::memory_order_relaxed); }
  // Sets the stop flag, signals and closes the three events (fixed,
  // time-varying, frequent). Takes no lock: Stop calls it on the host thread
  // while a composition may hold the lock across an OnGet sink that waits for
  // that very thread. The frequent channel set is emptied by the caller once
  // the workers are joined (ClearFrequentChannels), or by Renew.
  void Shutdown();
  // For a new Start after Stop: fresh non-signalled events, stop flag
  // cleared. False when an event could not be created (the store then stays
  // stopped). Channels and groups are kept.
  bool Renew();
  // The list-ready events (their handles invalid after Shutdown).
  ListReadyEvents& Ready() { return ready_; }

  // --- beside the channel data ---------------------------------------------
  // The list-wide figures of the frequently-varying list.
  ListFigures& Figures() { return figures_; }
  const ListFigures& Figures() const { return figures_; }
  // The viewer (refreshed before each composition).
  ViewerState& Viewer() { return viewer_; }

 private:
  // The record from the child elements at at[] (channel_element.cpp).
  static void ReadChannelChildren(const CXmlDoc& doc, const uint32_t* at, ChannelRecordView& r,
                                  std::string* scratch);
  // RemoveMember for the entry kept under `key` in the channel map.
  void RemoveKeptMember(ChannelGroup* group, const ChannelEntry* entry, uint32_t key)
      REQUIRES(lock_);
  // Everything the arena holds. Not destroyed when the arena can be given
  // back whole (see ~CChannelStore).
  struct Containers {
    explicit Containers(StoreArena* arena);
    ~Containers();
    ChannelMap channels;
    // The entries again, in the order they were made: read straight through
    // (not by the map's links) when the store goes.
    std::pmr::vector<ChannelEntryPtr> made;
    // Whether `made` is also in ascending ID order.
    bool madeAscending = true;
    std::pmr::vector<uint32_t> madeIds;  // the keys of `made`, in the same order
    // The entry found or made last without a cursor of the caller's.
    ChannelCursor last;
    GroupMap groups;  // destroyed before the entries: groups hold entries
    IdSet frequent;
    IdSet fixed;
  };

  std::pmr::polymorphic_allocator<char> Alloc() const { return arena_.get(); }
  // True when the channel map and the groups hold the only references to
  // every entry and group (nobody else keeps one), so that the arena can go
  // without destroying them one by one.
  bool OnlyTheStoreHolds();
  // The map's first entry not below `channelId`, tried first at and after
  // the cursor's entry: the lists name channels in ascending ID order, so the
  // next one asked for is mostly the successor of the last.
  ChannelMap::iterator LowerBound(uint32_t channelId, const ChannelCursor& cursor) REQUIRES(lock_);
  // The same on the flat keys (while they ascend), tried first at `hint`.
  size_t MadeLowerBound(uint32_t channelId, size_t hint) const REQUIRES(lock_);
  // The caller's cursor, or the store's own, reset if it was another store's.
  ChannelCursor& CursorFor(ChannelCursor* cursor) REQUIRES(lock_);

  plat::CriticalSection lock_;
  std::unique_ptr<StoreArena> arena_;
  union {
    Containers c_;
  };
  std::atomic<bool> stop_{false};
  ListReadyEvents ready_;
  ListFigures figures_;
  ViewerState viewer_;
};
