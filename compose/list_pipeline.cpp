#include "compose/list_pipeline.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "compose/channel_text.h"

namespace {

// Entries measured as one piece of work.
constexpr size_t kMeasureBlock = 256;
// Published elements written as one run; also how many decisions the
// deciding thread makes visible at a time.
constexpr size_t kRun = 128;
// Threads that write while the pass still runs (its own thread joins them
// once it has ended).
constexpr size_t kWritersWhileDeciding = 5;

size_t CountOf(size_t decided) { return decided >> 1; }
bool Ended(size_t decided) { return (decided & 1) != 0; }

}  // namespace

class ListPipeline::Walk {
 public:
  explicit Walk(const ListPipeline& p) : p_(p), at_(p.map_.begin()) {}
  const ChannelEntry& At(size_t i) {
    if (p_.inOrder_ != nullptr) return *(*p_.inOrder_)[i];
    for (; place_ < i; ++place_) ++at_;
    return *at_->second;
  }

 private:
  const ListPipeline& p_;
  ChannelMap::const_iterator at_;
  size_t place_ = 0;
};

ListPipeline::ListPipeline(const ChannelMap& map, const std::pmr::vector<ChannelEntryPtr>* inOrder,
                           const ValueEscaper& escaper, const std::string& head,
                           const std::string& tail, ListText* out, bool writeAhead)
    : map_(map),
      inOrder_(inOrder),
      escaper_(escaper),
      head_(head),
      tail_(tail),
      out_(out),
      writeAhead_(writeAhead),
      places_(map.size()),
      blocks_((map.size() + kMeasureBlock - 1) / kMeasureBlock),
      lengths_(std::make_unique<std::atomic<size_t>[]>(places_)),
      asItStands_(std::make_unique<uint32_t[]>(places_)),
      // The pass publishes at most one entry per place of the map.
      entries_(std::make_unique_for_overwrite<const ChannelEntry*[]>(places_)),
      placeOf_(std::make_unique_for_overwrite<size_t[]>(places_)),
      ends_(std::make_unique_for_overwrite<uint64_t[]>(places_)) {
  if (blocks_ == 0) MakeRoom();
}

void ListPipeline::Publish(const ChannelEntry* entry, size_t position) {
  if (count_ >= places_) throw std::bad_alloc();  // more than the map holds: cannot be
  size_t length = position == kElsewhere ? 0 : lengths_[position].load(std::memory_order_relaxed);
  // Not measured yet (or published for another entry): measured here.
  if (length == 0) length = ChannelTextLength(*entry, escaper_);
  end_ += length;
  entries_[count_] = entry;
  placeOf_[count_] = position;
  ends_[count_] = end_;
  ++count_;
  if (count_ % kRun == 0) Announce(count_, false);
}

void ListPipeline::EndDeciding(bool failed) {
  if (failed) failed_.store(true, std::memory_order_relaxed);
  Announce(count_, true);
}

void ListPipeline::Announce(size_t count, bool ended) {
  decided_.store(count * 2 + (ended ? 1 : 0), std::memory_order_seq_cst);
  if (sleepers_.load(std::memory_order_seq_cst) == 0) return;
  // A sleeper counts itself and looks at the decisions under the lock, so
  // taking it here means every sleeper either saw this count or waits.
  { std::lock_guard<std::mutex> lock(mu_); }
  // Each announcement makes one more run ready: one writer is enough;
  // the end wakes them all.
  if (ended) {
    wake_.notify_all();
  } else {
    wake_.notify_one();
  }
}

void ListPipeline::Work() {
  Measure();
  // While the pass runs, a few writers keep up with it; more would only
  // make the first touches of the text's pages wait for each other in the
  // system (more CPU time, no earlier end).
  if (!Ended(decided_.load(std::memory_order_acquire)) &&
      writers_.fetch_add(1, std::memory_order_relaxed) >= kWritersWhileDeciding) {
    return;
  }
  if (!WaitForRoom()) return;
  WriteRuns();
}

void ListPipeline::Measure() {
  Walk walk(*this);
  for (;;) {
    const size_t block = nextBlock_.fetch_add(1, std::memory_order_relaxed);
    if (block >= blocks_) return;
    const size_t first = block * kMeasureBlock;
    const size_t last = std::min(first + kMeasureBlock, places_);
    uint64_t sum = 0;
    for (size_t i = first; i < last; ++i) {
      const ChannelEntry& entry = walk.At(i);
      if (entry.name.empty()) continue;  // never published
      const ChannelText t = MeasureChannelText(entry, escaper_);
      asItStands_[i] = t.asItStands;
      lengths_[i].store(t.bytes, std::memory_order_relaxed);
      sum += t.bytes;
    }
    upperBound_.fetch_add(sum, std::memory_order_relaxed);
    // The last block measured (by whichever thread) makes the room; the
    // others' sums and lengths are visible to it through this count.
    if (blocksDone_.fetch_add(1, std::memory_order_acq_rel) + 1 == blocks_) MakeRoom();
  }
}

void ListPipeline::MakeRoom() {
  const uint64_t body = upperBound_.load(std::memory_order_relaxed);
  const uint64_t around = head_.size() + tail_.size();
  const uint64_t limit = std::min<uint64_t>(std::numeric_limits<size_t>::max() / 2,
                                            std::numeric_limits<ptrdiff_t>::max());
  int room = kNone;
  if (writeAhead_ && body < limit - around) {
    try {
      out_->AllocateRoom(static_cast<size_t>(body + around));
      std::memcpy(out_->Data(), head_.data(), head_.size());
      bodyRoom_ = static_cast<size_t>(body);
      room = kMade;
    } catch (const std::bad_alloc&) {
      // Built afterwards at its exact length, if that can be had.
    }
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    room_.store(room, std::memory_order_release);
  }
  wake_.notify_all();
}

bool ListPipeline::WaitForRoom() {
  int room = room_.load(std::memory_order_acquire);
  if (room == kPending) {
    // Every block is taken by a running thread: the room comes.
    std::unique_lock<std::mutex> lock(mu_);
    wake_.wait(lock, [&] { return room_.load(std::memory_order_acquire) != kPending; });
    room = room_.load(std::memory_order_acquire);
  }
  return room == kMade;
}

void ListPipeline::WriteRuns() {
  for (;;) {
    if (failed_.load(std::memory_order_relaxed) || overflow_.load(std::memory_order_relaxed) ||
        disagreed_.load(std::memory_order_relaxed)) {
      return;
    }
    size_t run = nextRun_.load(std::memory_order_relaxed);
    const size_t first = run * kRun;
    const size_t decided = decided_.load(std::memory_order_acquire);
    if (Ended(decided) && first >= CountOf(decided)) return;  // all taken
    if (Ended(decided) || CountOf(decided) >= first + kRun) {
      if (!nextRun_.compare_exchange_weak(run, run + 1, std::memory_order_relaxed)) continue;
      WriteRun(first, std::min(first + kRun, CountOf(decided)));
      continue;
    }
    // Not decided yet: sleep until it is (or the pass ends).
    std::unique_lock<std::mutex> lock(mu_);
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    for (;;) {
      const size_t now = decided_.load(std::memory_order_seq_cst);
      if (Ended(now) || CountOf(now) >= first + kRun ||
          nextRun_.load(std::memory_order_relaxed) != run) {
        break;
      }
      wake_.wait(lock);
    }
    sleepers_.fetch_sub(1, std::memory_order_seq_cst);
  }
}

void ListPipeline::WriteRun(size_t first, size_t last) {
  if (first >= last) return;
  const uint64_t start = first == 0 ? 0 : ends_[first - 1];
  if (ends_[last - 1] > bodyRoom_) {
    // Longer than every named element together: cannot be; built afterwards.
    overflow_.store(true, std::memory_order_relaxed);
    return;
  }
  char* const body = out_->Data() + head_.size();
  char* p = body + start;
  for (size_t i = first; i < last; ++i) {
    const size_t place = placeOf_[i];
    // The measure of its place (an entry published for another one was
    // measured by the pass alone, without a record of its values).
    p = place == kElsewhere
            ? WriteChannelText(p, *entries_[i], escaper_)
            : WriteChannelText(p, *entries_[i], escaper_, ChannelText{0, asItStands_[place]});
    if (p != body + ends_[i]) {
      disagreed_.store(true, std::memory_order_relaxed);
      return;
    }
  }
}

bool ListPipeline::Finish() {
  if (room_.load(std::memory_order_acquire) != kMade || failed_.load() || overflow_.load() ||
      disagreed_.load()) {
    return false;
  }
  // The tail after the last element, and the end of the text.
  const uint64_t body = count_ == 0 ? 0 : ends_[count_ - 1];
  char* const text = out_->Data();
  std::memcpy(text + head_.size() + body, tail_.data(), tail_.size());
  out_->SetLength(static_cast<size_t>(head_.size() + body + tail_.size()));
  return true;
}

std::vector<const ChannelEntry*> ListPipeline::Entries() const {
  return std::vector<const ChannelEntry*>(entries_.get(), entries_.get() + count_);
}

std::vector<uint64_t> ListPipeline::Lengths() const {
  std::vector<uint64_t> lengths(count_);
  for (size_t i = 0; i < count_; ++i) lengths[i] = ends_[i] - (i == 0 ? 0 : ends_[i - 1]);
  return lengths;
}
