// The start tags still open while a text is parsed, and the search for the
// one an end tag closes: the nearest open tag from the top whose name the end
// tag's name matches. Names are kept as ranges of the text, which does not
// change during a parse.
//
// A deep stack is searched through an index of the open names by their part
// before the first of " =/[]" (every name an end tag can match shares that
// part with it), so that many end tags that match nothing cannot make a parse
// quadratic in the depth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "xml/xml_alloc.h"

class XmlOpenTagStack {
 public:
  struct Entry {
    uint32_t record;
    uint32_t nameOffset;
    uint32_t nameLength;
  };

  explicit XmlOpenTagStack(const uint8_t* text) : text_(text) {}
  XmlOpenTagStack(const XmlOpenTagStack&) = delete;
  XmlOpenTagStack& operator=(const XmlOpenTagStack&) = delete;

  // False when memory runs out (may also throw std::bad_alloc).
  bool Push(const Entry& e);
  Entry& operator[](size_t i) { return entries_.get()[i]; }
  size_t Size() const { return size_; }
  void Truncate(size_t size);

  // The number of entries up to and including the open tag that an end tag
  // named `name` (`length` bytes) closes, or 0 when it closes none.
  size_t FindMatch(const uint8_t* name, uint32_t length);

  // Depth from which the index is used (tests compare both searches).
  static void SetIndexDepthForTesting(size_t depth);

 private:
  bool Matches(size_t i, const uint8_t* name, uint32_t length) const;
  void Register(size_t i);

  const uint8_t* text_;
  std::unique_ptr<Entry, kivxml::FreeDeleter> entries_;
  size_t size_ = 0;
  size_t capacity_ = 0;

  // The index, built when first needed and then kept for the rest of the parse.
  bool indexed_ = false;
  std::unordered_map<uint64_t, size_t> newest_;  // key -> entry + 1 of the newest such name
  std::vector<size_t> older_;                    // per entry: entry + 1 of the next older one
  std::vector<uint64_t> keys_;                   // per entry
};
