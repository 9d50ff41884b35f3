// The element records of a document, in segments of 65,536 records. Full
// segments never move, so growing a large table copies at most one segment.
#pragma once

#include <cstdint>

#include "xml/xml_element.h"

namespace plat {
class PageBacker;
}

class XmlElementTable {
 public:
  static constexpr uint32_t kSegmentBits = 16;
  static constexpr uint32_t kSegmentSize = 1u << kSegmentBits;

  // The most element records a document takes (the document record not
  // counted): 8,388,608, 256 MiB of records. A 100,000-channel time-varying
  // list has about 2.6 million elements; a text with more elements than this
  // is ill-formed. With it, the largest list the decompression cap admits
  // (256 MiB of text, held by the caller and copied by the document) takes
  // about 1 GB to parse even when it holds nothing but "<a/>"; without it,
  // 32-byte records for 4-byte elements made that 2 GB per 256 MiB of text.
  static constexpr uint32_t kMaxElements = 1u << 23;

  XmlElementTable() = default;
  ~XmlElementTable();
  XmlElementTable(const XmlElementTable&) = delete;
  XmlElementTable& operator=(const XmlElementTable&) = delete;

  // Makes room for `capacity` records; 0 asks for half as much again as
  // `inUse`. Returns false when memory runs out (the table is unchanged then).
  bool Grow(uint32_t capacity, uint32_t inUse);

  // For a scan about to fill a big table: replaces a table of at most one
  // segment (its records are dropped) by `records` records, rounded up to
  // whole segments, in one block of whole pages, so that their memory can be
  // backed ahead of the scan (BackAhead). Later growth takes segments as
  // Grow does. False: nothing changed.
  bool ReservePages(uint32_t records);

  // Asks `backer` to back the paged segment after the one of record `index`
  // (with the rest of the current one), for a scan that writes record
  // `index` now and the ones after it next.
  void BackAhead(plat::PageBacker& backer, uint32_t index);

  uint32_t Capacity() const { return capacity_; }
  uint32_t Segments() const { return capacity_ == 0 ? 0 : ((capacity_ - 1) >> kSegmentBits) + 1; }

  XmlElement& operator[](uint32_t index) {
    return segments_[index >> kSegmentBits][index & (kSegmentSize - 1)];
  }
  const XmlElement& operator[](uint32_t index) const {
    return segments_[index >> kSegmentBits][index & (kSegmentSize - 1)];
  }

 private:
  void FreeAll();

  XmlElement** segments_ = nullptr;  // the first pagedSegments_ in pages_,
                                     // the rest each from kivxml::Malloc
  uint32_t slots_ = 0;               // pointers in segments_
  uint32_t capacity_ = 0;            // records over all segments
  void* pages_ = nullptr;            // from plat::AllocatePages, or null
  uint32_t pagedSegments_ = 0;
};
