// The names of the start tags of one parse, sorted, with the ones still open
// marked, so that an end tag finds the newest open element it closes without
// visiting any that it does not.
//
// An end tag named E closes an open element named O when O is E, or O goes on
// after E with one of " =/[]". Sorted by their bytes, the names equal to E
// form one run and the names that go on with a given byte after E another, so
// the candidates are six ranges found by binary search, and a tree of range
// maxima over the sorted names gives the newest open one among them. A parse
// that needs the index therefore costs O(log n) per start and end tag.
//
// Every start tag is opened at most once, in text order, so the index is
// built from the tags open when it is first needed plus every start tag the
// text still holds after that point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class XmlOpenNameIndex {
 public:
  // Building: the names of the tags open now, in stack order, one by one;
  // then Build with the start tags that are not empty from offset `from` of
  // the text (`n` bytes, byte classes `cls`) onwards, at most `maxFuture` of
  // them. The open ones are marked open. Both may throw std::bad_alloc.
  void Reserve(size_t openCount) { items_.reserve(openCount); }
  void AddOpen(uint32_t nameOffset, uint32_t nameLength);
  void Build(const uint8_t* t, uint32_t n, const uint16_t* cls, uint32_t from, size_t maxFuture);

  // The start tag whose name begins at `nameOffset` is now open at stack
  // depth `depth` (0 = the bottom). False when it is not the next start tag
  // the index holds; the index is then of no further use.
  bool Opened(size_t depth, uint32_t nameOffset);
  // The tag open at `depth` has been closed.
  void Closed(size_t depth);

  // The depth + 1 of the newest open tag that an end tag named `name`
  // (`length` bytes) closes, or 0 when it closes none.
  size_t Newest(const uint8_t* name, uint32_t length);

 private:
  // Compares the sorted name at `pos` with `probe` as byte strings.
  int Compare(size_t pos, const uint8_t* probe, size_t probeLength) const;
  size_t LowerBound(size_t lo, size_t hi, const uint8_t* probe, size_t probeLength) const;
  void Set(size_t pos, uint32_t value);
  uint32_t Max(size_t lo, size_t hi) const;

  struct Name {
    uint32_t offset;
    uint32_t length;
  };
  struct Item {
    uint32_t offset;
    uint32_t length;
    uint32_t order;  // place in text order
  };

  const uint8_t* text_ = nullptr;
  std::vector<Item> items_;       // while building
  std::vector<Name> sorted_;      // every name, sorted by bytes, ties in text order
  std::vector<uint32_t> slotOf_;  // per name in text order: its place in sorted_
  std::vector<uint32_t> tree_;    // range maxima of depth + 1 over sorted_, 0 = not open
  std::vector<uint32_t> slotAt_;  // per stack depth: the place of the tag open there
  size_t nextTag_ = 0;            // the next name in text order to be opened
};
