/*
 * Stores element records in fixed-size segments reached through an array of pointers, so growth
 * leaves full segments where they are. ReservePages can lay the first segments out in one
 * contiguous page block, parts of which BackAhead passes to a PageBacker; Grow adds heap segments
 * behind them. pagedSegments_ is the border between the two kinds, and FreeAll relies on it to
 * return each to its own allocator.
 */
#include "xml/xml_element_table.h"

#include <cstring>

#include "platform/memory.h"
#include "platform/page_backer.h"
#include "xml/xml_alloc.h"

namespace {

constexpr size_t kSegmentBytes = XmlElementTable::kSegmentSize * sizeof(XmlElement);

}  // namespace

XmlElementTable::~XmlElementTable() { FreeAll(); }

void XmlElementTable::FreeAll() {
  for (uint32_t s = pagedSegments_; s < Segments(); ++s) kivxml::Free(segments_[s]);
  kivxml::Free(segments_);
  if (pages_ != nullptr) {
    // Given back on a few threads side by side when big.
    const plat::PageBlock block{pages_, size_t{pagedSegments_} * kSegmentBytes};
    plat::FreePageBlocks(&block, 1);
  }
  segments_ = nullptr;
  slots_ = capacity_ = pagedSegments_ = 0;
  pages_ = nullptr;
}

bool XmlElementTable::ReservePages(uint32_t records) {
  // The second test also turns away zero records, so records - 1 below cannot wrap.
  if (capacity_ > kSegmentSize || records <= capacity_) return false;
  const uint32_t segments = ((records - 1) >> kSegmentBits) + 1;
  const uint64_t slots = 2 * uint64_t{segments} + 4;
  auto* array = static_cast<XmlElement**>(kivxml::Malloc(slots * sizeof(XmlElement*)));
  if (array == nullptr) return false;
  void* pages = plat::AllocatePages(size_t{segments} * kSegmentBytes);
  if (pages == nullptr) {
    kivxml::Free(array);
    return false;
  }
  // Both allocations have succeeded by now, so a failure leaves the old table whole. Its records
  // are dropped here, not copied.
  FreeAll();
  for (uint32_t s = 0; s < segments; ++s) {
    array[s] = reinterpret_cast<XmlElement*>(static_cast<char*>(pages) + size_t{s} * kSegmentBytes);
  }
  segments_ = array;
  slots_ = static_cast<uint32_t>(slots);
  pages_ = pages;
  pagedSegments_ = segments;
  capacity_ = segments << kSegmentBits;
  return true;
}

void XmlElementTable::BackAhead(plat::PageBacker& backer, uint32_t index) {
  const uint32_t segment = index >> kSegmentBits;
  if (segment >= pagedSegments_) return;
  // With 5 paged segments, an index in segment 1 asks up to the end of segment 2, one in segment 4
  // only to the end of its own.
  const uint32_t end = segment + 2 < pagedSegments_ ? segment + 2 : pagedSegments_;
  char* from = reinterpret_cast<char*>(&(*this)[index]);
  char* to = static_cast<char*>(pages_) + size_t{end} * kSegmentBytes;
  backer.Ask(from, static_cast<size_t>(to - from));
}

bool XmlElementTable::Grow(uint32_t capacity, uint32_t inUse) {
  uint64_t want = capacity;
  // Half as much again as is in use: 100 records give 150.
  if (want == 0) want = static_cast<uint64_t>(inUse) + inUse / 2;
  if (want > UINT32_MAX) want = UINT32_MAX;
  if (want <= capacity_) return true;

  // Segment numbers of the current and the new last segment (-1: none yet).
  const int64_t oldLast =
      capacity_ == 0 ? -1 : static_cast<int64_t>((capacity_ - 1) >> kSegmentBits);
  int64_t newLast = static_cast<int64_t>((want - 1) >> kSegmentBits);
  // A call opens at most one new segment, so true can come with less capacity than was asked for.
  if (newLast > oldLast + 1) {
    newLast = oldLast + 1;
    want = static_cast<uint64_t>(newLast + 1) * kSegmentSize;
    if (want > UINT32_MAX) want = UINT32_MAX;
  }

  if (static_cast<uint64_t>(newLast) >= slots_) {
    const uint64_t slots = 2 * static_cast<uint64_t>(newLast) + 4;
    auto* array = static_cast<XmlElement**>(kivxml::Malloc(slots * sizeof(XmlElement*)));
    if (array == nullptr) return false;
    if (oldLast >= 0) std::memcpy(array, segments_, (oldLast + 1) * sizeof(XmlElement*));
    kivxml::Free(segments_);
    segments_ = array;
    slots_ = static_cast<uint32_t>(slots);
  }

  const uint64_t lastSize = want - static_cast<uint64_t>(newLast) * kSegmentSize;
  if (newLast == oldLast) {
    // The last segment grows in place (its records copied by realloc).
    void* grown = kivxml::Realloc(segments_[newLast], lastSize * sizeof(XmlElement));
    if (grown == nullptr) return false;
    segments_[newLast] = static_cast<XmlElement*>(grown);
  } else {
    auto* fresh = static_cast<XmlElement*>(kivxml::Malloc(lastSize * sizeof(XmlElement)));
    if (fresh == nullptr) return false;
    const uint32_t oldLastSize =
        oldLast < 0 ? 0 : capacity_ - static_cast<uint32_t>(oldLast) * kSegmentSize;
    // Paged segments are full from the start, so neither realloc in this method is handed a piece
    // of the page block.
    if (oldLast >= 0 && oldLastSize < kSegmentSize) {
      // Every segment but the last is full: complete the old last one first.
      void* full = kivxml::Realloc(segments_[oldLast], kSegmentSize * sizeof(XmlElement));
      if (full == nullptr) {
        kivxml::Free(fresh);
        return false;
      }
      segments_[oldLast] = static_cast<XmlElement*>(full);
    }
    segments_[newLast] = fresh;
  }
  // Set only once every allocation has succeeded; after an earlier failure the old capacity still
  // holds, even if the pointer array was already replaced.
  capacity_ = static_cast<uint32_t>(want);
  return true;
}
