#include "compose/list_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <thread>

#include "compose/channel_text.h"
#include "compose/parallel_jobs.h"
#include "platform/memory.h"

std::string ListText::TakeString() {
  std::string taken;
  if (!string_.empty() && string_.data() == text_) {
    taken = std::move(string_);
  } else {
    taken.assign(text_, length_);
  }
  Reset();
  return taken;
}

ListText::Pages::~Pages() {
  if (block != nullptr) plat::FreePages(block, bytes);
}

void ListText::Reset() {
  pages_.reset();
  buffer_.reset();
  std::string().swap(string_);
  data_ = nullptr;
  text_ = "";
  length_ = 0;
}

void ListText::Release(size_t threads) {
  // Below this each thread would give back too little to be worth starting;
  // beyond four threads the system's work on the pages only waits longer for
  // itself.
  constexpr size_t kPerThread = size_t{16} << 20;
  constexpr size_t kMostThreads = 4;
  threads = std::min(threads, kMostThreads);
  if (pages_ != nullptr && threads > 1 && pages_->bytes >= 2 * kPerThread) {
    char* const block = static_cast<char*>(pages_->block);
    // Only what was written holds pages; the rest was never touched.
    const size_t used = std::min(pages_->bytes, length_ + 1);
    const size_t parts = std::min(threads, std::max<size_t>(1, used / kPerThread));
    auto discard = [&](size_t k) {
      const size_t from = used * k / parts, to = used * (k + 1) / parts;
      plat::DiscardPages(block + from, to - from);
    };
    RunParallelJobs(parts, discard);
  }
  Reset();
}

void ListText::Allocate(size_t length, bool asString) {
  Reset();
  if (asString) {
    string_.resize(length);
    data_ = string_.data();
  } else {
    buffer_ = std::make_unique_for_overwrite<char[]>(length + 1);
    data_ = buffer_.get();
  }
  data_[length] = '\0';
  text_ = data_;
  length_ = length;
}

void ListText::AllocateRoom(size_t capacity) {
  Reset();
  auto pages = std::make_unique<Pages>();
  pages->block = plat::AllocatePages(capacity + 1);
  if (pages->block == nullptr) throw std::bad_alloc();
  pages->bytes = capacity + 1;
  data_ = static_cast<char*>(pages->block);
  pages_ = std::move(pages);
}

void ListText::SetLength(size_t length) {
  data_[length] = '\0';
  text_ = data_;
  length_ = length;
}

size_t ListThreadsFor(size_t channels) {
  size_t threads = std::min(kMaxListThreads, channels / kChannelsPerListThread);
  // The standard library's count of the machine's hardware threads (0 when
  // unknown).
  const size_t hardware = std::thread::hardware_concurrency();
  if (hardware != 0) threads = std::min(threads, hardware);
  return std::max<size_t>(threads, 1);
}

namespace {

// Splits `n` items into `parts` contiguous runs of nearly equal counts: run k
// is [First(k), First(k + 1)).
size_t First(size_t n, size_t parts, size_t k) {
  return static_cast<size_t>(static_cast<uint64_t>(n) * k / parts);
}

}  // namespace

bool BuildListText(const std::string& head, const std::vector<const ChannelEntry*>& entries,
                   std::vector<uint64_t> measured, const std::string& tail,
                   const ValueEscaper& escaper, size_t threads, bool asString, ListText* out) {
  const size_t n = entries.size();
  const size_t parts = std::max<size_t>(1, std::min(threads, n));

  // 1. The length of every element not measured ahead, in runs of equal
  // counts when there are many.
  std::vector<uint64_t> ends = std::move(measured);  // then: end of element i
  if (ends.size() != n) ends.assign(n, kUnmeasured);
  const size_t unmeasured = static_cast<size_t>(std::count(ends.begin(), ends.end(), kUnmeasured));
  const size_t measuring = unmeasured < kChannelsPerListThread ? 1 : parts;
  auto measure = [&](size_t k) {
    for (size_t i = First(n, measuring, k), last = First(n, measuring, k + 1); i < last; ++i) {
      if (ends[i] == kUnmeasured) ends[i] = ChannelTextLength(*entries[i], escaper);
    }
  };
  if (unmeasured != 0) RunParallelJobs(measuring, measure);
  // A text this long cannot be allocated (and its length must not wrap).
  const uint64_t limit = std::min<uint64_t>(std::numeric_limits<size_t>::max() / 2,
                                            std::numeric_limits<ptrdiff_t>::max());
  uint64_t sum = head.size() + tail.size();
  for (uint64_t& e : ends) {
    if (e >= limit - sum) throw std::bad_alloc();
    sum += e;
    e = sum - head.size() - tail.size();
  }
  const uint64_t total = sum;
  sum -= head.size() + tail.size();

  out->Allocate(static_cast<size_t>(total), asString);
  char* const text = out->Data();
  std::memcpy(text, head.data(), head.size());
  char* const body = text + head.size();
  auto offsetOf = [&](size_t i) { return i == 0 ? 0 : static_cast<size_t>(ends[i - 1]); };

  // 2. The bytes, in runs of nearly equal sizes: run k starts at the first
  // element that ends beyond k / parts of the channels' text.
  std::vector<size_t> starts(parts + 1, n);
  starts[0] = 0;
  for (size_t k = 1, i = 0; k < parts; ++k) {
    const uint64_t from = sum * k / parts;
    while (i < n && ends[i] <= from) ++i;
    starts[k] = i;
  }
  std::vector<char> agree(parts, 0);
  auto write = [&](size_t k) {
    const size_t first = starts[k], last = starts[k + 1];
    char* p = body + offsetOf(first);
    for (size_t i = first; i < last; ++i) p = WriteChannelText(p, *entries[i], escaper);
    agree[k] = p == body + offsetOf(last);
  };
  RunParallelJobs(parts, write);
  std::memcpy(body + static_cast<size_t>(sum), tail.data(), tail.size());
  if (std::find(agree.begin(), agree.end(), 0) != agree.end()) {
    out->Reset();
    return false;
  }
  return true;
}
