// The composed text written while the deciding pass still runs. The pass
// (DecidePublished) is one walk in ascending ID order on the thread that
// holds the store lock; the other threads meanwhile measure the element of
// every named entry (whatever is published is named), make room for the
// text at the sum of those lengths (no list can be longer) and write each
// run of published elements at its final place as soon as the pass has
// decided it. The pass itself adds up where each published element ends.
// When the pass has ended, its thread writes along with the others.
//
// The text is the one BuildListText writes (list_text.h): the same elements
// at the same places. When the room cannot be had, nothing is written and
// the caller builds the text afterwards at its exact length (Entries(),
// Lengths()).
//
// Every wait is for work that a running thread has already taken on, never
// for a job still to start, so the jobs also end when some of them run one
// after the other on the calling thread (RunParallelJobs). The entries are
// only read; the caller keeps every writer away from them for the whole call
// (the composer holds the store lock).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <string>
#include <vector>

#include "channels/channel_entry.h"
#include "channels/channel_store.h"
#include "compose/composition.h"
#include "compose/list_text.h"
#include "compose/value_escaper.h"

class ListPipeline final : public PublishedSink {
 public:
  // The store's entries in map order: `inOrder` when it is given, else
  // `map`'s. `head` and `tail` go before and after the elements. `out`
  // receives the text. `writeAhead` false: only measures and decides, for
  // the text to be built afterwards (as when there is no room for it).
  ListPipeline(const ChannelMap& map, const std::pmr::vector<ChannelEntryPtr>* inOrder,
               const ValueEscaper& escaper, const std::string& head, const std::string& tail,
               ListText* out, bool writeAhead = true);
  ListPipeline(const ListPipeline&) = delete;
  ListPipeline& operator=(const ListPipeline&) = delete;

  // On the deciding thread, from the pass.
  void Publish(const ChannelEntry* entry, size_t position) override;
  // On the deciding thread once the pass has ended; `failed`: it threw.
  void EndDeciding(bool failed);

  // The work of every thread: the helpers from the start, the deciding
  // thread after EndDeciding. Returns when nothing is left to do. Never
  // throws.
  void Work();

  // Once every thread is done: ends the text and returns true when it was
  // written whole (`out` then holds it). Disagreed: a written element
  // disagreed with its measure, which only a fault in the writer could cause
  // (the text is then lost).
  bool Finish();
  bool Disagreed() const { return disagreed_.load(std::memory_order_relaxed); }
  // The published entries and the lengths of their elements, in list order,
  // for building the text afterwards.
  std::vector<const ChannelEntry*> Entries() const;
  std::vector<uint64_t> Lengths() const;
  size_t Published() const { return count_; }

 private:
  // The entry at place `i` of the map, for places that go up.
  class Walk;
  enum Room : int { kPending, kMade, kNone };

  void Measure();
  void MakeRoom();
  bool WaitForRoom();
  void WriteRuns();
  void WriteRun(size_t first, size_t last);
  // Makes the first `count` decisions visible to the writers; `ended`: the
  // pass is over.
  void Announce(size_t count, bool ended);

  const ChannelMap& map_;
  const std::pmr::vector<ChannelEntryPtr>* inOrder_;
  const ValueEscaper& escaper_;
  const std::string& head_;
  const std::string& tail_;
  ListText* out_;
  const bool writeAhead_;
  const size_t places_;  // entries in the map
  const size_t blocks_;  // measuring blocks

  // By place in the map: the element's length (0: not measured; no element
  // is empty) and the values that stand as they are.
  std::unique_ptr<std::atomic<size_t>[]> lengths_;
  std::unique_ptr<uint32_t[]> asItStands_;
  std::atomic<size_t> nextBlock_{0};
  std::atomic<size_t> blocksDone_{0};
  std::atomic<uint64_t> upperBound_{0};
  std::atomic<int> room_{kPending};
  size_t bodyRoom_ = 0;

  // In list order, written by the deciding thread only: the entry, its place
  // in the map (or kElsewhere) and where its element ends in the body.
  std::unique_ptr<const ChannelEntry*[]> entries_;
  std::unique_ptr<size_t[]> placeOf_;
  std::unique_ptr<uint64_t[]> ends_;
  size_t count_ = 0;  // the deciding thread's own count
  uint64_t end_ = 0;
  // The count made visible, times two, plus one once the pass has ended.
  std::atomic<size_t> decided_{0};
  std::atomic<bool> failed_{false};
  std::atomic<size_t> nextRun_{0};
  std::atomic<size_t> writers_{0};
  std::atomic<bool> overflow_{false};
  std::atomic<bool> disagreed_{false};

  // Sleeping until there is more to write (or room to write into).
  std::mutex mu_;
  std::condition_variable wake_;
  std::atomic<size_t> sleepers_{0};
};
