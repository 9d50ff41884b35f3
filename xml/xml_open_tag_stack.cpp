#include "xml/xml_open_tag_stack.h"

#include <atomic>

#include "xml/xml_chars.h"

namespace {

std::atomic<size_t> g_indexDepth{64};

// Hash of the bytes before the first of " =/[]", compared byte by byte as
// name matching does.
uint64_t Key(const uint8_t* name, uint32_t length) {
  uint64_t h = 1469598103934665603ull;
  for (uint32_t i = 0; i < length; ++i) {
    const uint8_t c = name[i];
    if (c == ' ' || c == '=' || c == '/' || c == '[' || c == ']') break;
    h = (h ^ c) * 1099511628211ull;
  }
  return h;
}

}  // namespace

void XmlOpenTagStack::SetIndexDepthForTesting(size_t depth) {
  g_indexDepth.store(depth, std::memory_order_relaxed);
}

bool XmlOpenTagStack::Push(const Entry& e) {
  if (size_ == capacity_) {
    const size_t capacity = capacity_ == 0 ? 6 : capacity_ * 2 + 6;
    void* grown = kivxml::Realloc(entries_.get(), capacity * sizeof(Entry));
    if (grown == nullptr) return false;
    entries_.release();
    entries_.reset(static_cast<Entry*>(grown));
    capacity_ = capacity;
  }
  entries_.get()[size_++] = e;
  if (indexed_) Register(size_ - 1);
  return true;
}

void XmlOpenTagStack::Register(size_t i) {
  const Entry& e = entries_.get()[i];
  const uint64_t key = Key(text_ + e.nameOffset, e.nameLength);
  keys_.resize(i + 1);
  older_.resize(i + 1);
  keys_[i] = key;
  size_t& newest = newest_[key];
  older_[i] = newest;
  newest = i + 1;
}

void XmlOpenTagStack::Truncate(size_t size) {
  if (indexed_) {
    // Entries leave newest first, so each is the newest of its key.
    for (size_t i = size_; i > size; --i) {
      auto it = newest_.find(keys_[i - 1]);
      if (older_[i - 1] == 0) {
        newest_.erase(it);
      } else {
        it->second = older_[i - 1];
      }
    }
    keys_.resize(size);
    older_.resize(size);
  }
  size_ = size;
}

bool XmlOpenTagStack::Matches(size_t i, const uint8_t* name, uint32_t length) const {
  const Entry& e = entries_.get()[i];
  return kivxml::NameMatches(name, length, text_ + e.nameOffset, e.nameLength);
}

size_t XmlOpenTagStack::FindMatch(const uint8_t* name, uint32_t length) {
  if (size_ == 0) return 0;
  if (Matches(size_ - 1, name, length)) return size_;
  if (size_ <= g_indexDepth.load(std::memory_order_relaxed) && !indexed_) {
    for (size_t k = size_ - 1; k > 0; --k) {
      if (Matches(k - 1, name, length)) return k;
    }
    return 0;
  }
  if (!indexed_) {
    indexed_ = true;
    for (size_t i = 0; i < size_; ++i) Register(i);
  }
  auto it = newest_.find(Key(name, length));
  if (it == newest_.end()) return 0;
  for (size_t k = it->second; k != 0; k = older_[k - 1]) {
    if (Matches(k - 1, name, length)) return k;
  }
  return 0;
}
