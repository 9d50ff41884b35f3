/*
 * Keeps the open start tags in a growing array and finds the one an end tag closes. FindMatch
 * tries the top entry, then walks down a shallow stack or builds a name index for a deep one. From
 * then on Push and Truncate report every opened and closed tag to that index, keeping it in step
 * with the array.
 */
#include "xml/xml_open_tag_stack.h"

#include <atomic>

#include "xml/testing/open_tag_stack_depth.h"
#include "xml/xml_chars.h"

namespace {

std::atomic<size_t> g_indexDepth{64};

}  // namespace

void SetOpenTagIndexDepthForTesting(size_t depth) {
  g_indexDepth.store(depth, std::memory_order_relaxed);
}

bool XmlOpenTagStack::Push(const Entry& e) {
  if (size_ == capacity_) {
    // Capacity runs 0, 6, 18, 42.
    const size_t capacity = capacity_ == 0 ? 6 : capacity_ * 2 + 6;
    void* grown = kivxml::Realloc(entries_.get(), capacity * sizeof(Entry));
    if (grown == nullptr) return false;
    // After a successful Realloc the old pointer is stale, so it is given up without being freed.
    entries_.release();
    entries_.reset(static_cast<Entry*>(grown));
    capacity_ = capacity;
  }
  entries_.get()[size_++] = e;
  ++pushes_;
  if (indexed_ && !index_.Opened(size_ - 1, e.nameOffset)) {
    // Cannot happen while the parse reads the tags the index read; should
    // it, the search from the top is still right.
    indexed_ = false;
    indexLost_ = true;
  }
  return true;
}

void XmlOpenTagStack::Truncate(size_t size) {
  // Needs the old size_: the dropped depths are size to size_ - 1.
  if (indexed_) {
    for (size_t i = size; i < size_; ++i) index_.Closed(i);
  }
  size_ = size;
}

bool XmlOpenTagStack::Matches(size_t i, const uint8_t* name, uint32_t length) const {
  const Entry& e = entries_.get()[i];
  return kivxml::NameMatches(name, length, text_ + e.nameOffset, e.nameLength);
}

size_t XmlOpenTagStack::FindMatch(const uint8_t* name, uint32_t length, uint32_t next) {
  if (size_ == 0) return 0;
  if (Matches(size_ - 1, name, length)) return size_;
  // With the default limit, 64 open tags are still walked and 65 build the index; a lost index is
  // not rebuilt.
  if (!indexed_ && (indexLost_ || size_ <= g_indexDepth.load(std::memory_order_relaxed))) {
    for (size_t k = size_ - 1; k > 0; --k) {
      if (Matches(k - 1, name, length)) return k;
    }
    return 0;
  }
  if (!indexed_) {
    index_.Reserve(size_);
    for (size_t i = 0; i < size_; ++i) index_.AddOpen((*this)[i].nameOffset, (*this)[i].nameLength);
    // The test keeps the unsigned subtraction from wrapping.
    index_.Build(text_, n_, cls_, next, maxPushes_ > pushes_ ? maxPushes_ - pushes_ : 0);
    indexed_ = true;
  }
  return index_.Newest(name, length);
}
