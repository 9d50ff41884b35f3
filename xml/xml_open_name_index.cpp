#include "xml/xml_open_name_index.h"

#include <algorithm>
#include <cstring>

#include "xml/xml_node_scanner.h"

namespace {

// The bytes that may follow an end tag's name in an open tag's name it
// closes, in ascending order.
constexpr uint8_t kGoesOn[] = {' ', '/', '=', '[', ']'};

}  // namespace

void XmlOpenNameIndex::AddOpen(uint32_t nameOffset, uint32_t nameLength) {
  items_.push_back({nameOffset, nameLength, static_cast<uint32_t>(items_.size())});
}

void XmlOpenNameIndex::Build(const uint8_t* t, uint32_t n, const uint16_t* cls, uint32_t from,
                             size_t maxFuture) {
  text_ = t;
  const size_t openCount = items_.size();
  // The start tags still to come, read as the parse will read them.
  XmlNode node;
  for (uint32_t pos = from; items_.size() - openCount < maxFuture;) {
    ScanXmlNode(t, n, cls, pos, &node);
    if (node.kind == kXmlEndOfText) break;
    if (node.kind == kXmlStartTag && !node.empty) {
      items_.push_back({node.nameOffset, node.nameLength, static_cast<uint32_t>(items_.size())});
    }
    pos = node.offset + node.length;
  }
  // Stable, so that equal names stay in text order; a merge sort compares
  // each name O(log n) times at a cost of its length at most.
  std::stable_sort(items_.begin(), items_.end(), [t](const Item& a, const Item& b) {
    const int c = std::memcmp(t + a.offset, t + b.offset, std::min(a.length, b.length));
    return c != 0 ? c < 0 : a.length < b.length;
  });
  const size_t m = items_.size();
  sorted_.resize(m);
  slotOf_.resize(m);
  for (size_t p = 0; p < m; ++p) {
    sorted_[p] = {items_[p].offset, items_[p].length};
    slotOf_[items_[p].order] = static_cast<uint32_t>(p);
  }
  std::vector<Item>().swap(items_);
  tree_.assign(2 * m, 0);
  slotAt_.assign(openCount, 0);
  for (size_t i = 0; i < openCount; ++i) {
    slotAt_[i] = slotOf_[i];
    Set(slotOf_[i], static_cast<uint32_t>(i + 1));
  }
  nextTag_ = openCount;
}

bool XmlOpenNameIndex::Opened(size_t depth, uint32_t nameOffset) {
  if (nextTag_ >= slotOf_.size()) return false;
  const uint32_t slot = slotOf_[nextTag_];
  if (sorted_[slot].offset != nameOffset) return false;
  ++nextTag_;
  if (slotAt_.size() <= depth) slotAt_.resize(depth + 1);
  slotAt_[depth] = slot;
  Set(slot, static_cast<uint32_t>(depth + 1));
  return true;
}

void XmlOpenNameIndex::Closed(size_t depth) {
  if (depth < slotAt_.size()) Set(slotAt_[depth], 0);
}

size_t XmlOpenNameIndex::Newest(const uint8_t* name, uint32_t length) {
  const size_t m = sorted_.size();
  // The names that begin with `name`: one run, the name itself first.
  const size_t lo = LowerBound(0, m, name, length);
  size_t hi = lo;
  for (size_t count = m - lo; count > 0;) {  // first in [lo, m) not beginning with it
    const size_t half = count / 2;
    const Name& s = sorted_[hi + half];
    if (s.length >= length && std::memcmp(text_ + s.offset, name, length) == 0) {
      hi += half + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  if (lo == hi) return 0;
  // Equal names are the shortest of the run.
  size_t equalEnd = lo;
  for (size_t count = hi - lo; count > 0;) {
    const size_t half = count / 2;
    if (sorted_[equalEnd + half].length == length) {
      equalEnd += half + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  uint32_t newest = Max(lo, equalEnd);
  // The longer ones are sorted by the byte after `name`.
  auto firstFrom = [&](size_t from, uint8_t byte) {
    size_t at = from;
    for (size_t count = hi - from; count > 0;) {
      const size_t half = count / 2;
      const Name& s = sorted_[at + half];
      if (text_[s.offset + length] < byte) {
        at += half + 1;
        count -= half + 1;
      } else {
        count = half;
      }
    }
    return at;
  };
  size_t from = equalEnd;
  for (const uint8_t byte : kGoesOn) {
    const size_t begin = firstFrom(from, byte);
    const size_t end = firstFrom(begin, static_cast<uint8_t>(byte + 1));
    newest = std::max(newest, Max(begin, end));
    from = end;
  }
  return newest;
}

size_t XmlOpenNameIndex::LowerBound(size_t lo, size_t hi, const uint8_t* probe,
                                    size_t probeLength) const {
  for (size_t count = hi - lo; count > 0;) {
    const size_t half = count / 2;
    if (Compare(lo + half, probe, probeLength) < 0) {
      lo += half + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  return lo;
}

int XmlOpenNameIndex::Compare(size_t pos, const uint8_t* probe, size_t probeLength) const {
  const Name& s = sorted_[pos];
  const int c = std::memcmp(text_ + s.offset, probe, std::min<size_t>(s.length, probeLength));
  if (c != 0) return c;
  return s.length < probeLength ? -1 : (s.length > probeLength ? 1 : 0);
}

// A tree of maxima over the sorted places: leaves at m..2m-1, each inner
// node the larger of its two children.
void XmlOpenNameIndex::Set(size_t pos, uint32_t value) {
  const size_t m = sorted_.size();
  size_t i = pos + m;
  tree_[i] = value;
  for (i /= 2; i >= 1; i /= 2) tree_[i] = std::max(tree_[2 * i], tree_[2 * i + 1]);
}

uint32_t XmlOpenNameIndex::Max(size_t lo, size_t hi) const {
  const size_t m = sorted_.size();
  uint32_t best = 0;
  for (lo += m, hi += m; lo < hi; lo /= 2, hi /= 2) {
    if (lo & 1) best = std::max(best, tree_[lo++]);
    if (hi & 1) best = std::max(best, tree_[--hi]);
  }
  return best;
}
