// The start tags still open while a text is parsed, and the search for the
// one an end tag closes: the nearest open tag from the top whose name the end
// tag's name matches. Names are kept as ranges of the text, which does not
// change during a parse.
//
// A shallow stack is searched from the top down. A deep one is searched
// through an index of the names of the parse's start tags (XmlOpenNameIndex)
// that visits only the open names an end tag really matches, so that no run
// of end tags - matching nothing, or matching only names of the same base
// such as "a=" under many "a" or "a[y" under many "a[x" - can make a parse
// quadratic in the depth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "xml/xml_alloc.h"
#include "xml/xml_open_name_index.h"

class XmlOpenTagStack {
 public:
  struct Entry {
    uint32_t record;
    uint32_t nameOffset;
    uint32_t nameLength;
  };

  // `text` (`n` bytes, byte classes `cls`) is the text being parsed; at most
  // `maxPushes` start tags are pushed in the whole parse.
  XmlOpenTagStack(const uint8_t* text, uint32_t n, const uint16_t* cls, size_t maxPushes)
      : text_(text), n_(n), cls_(cls), maxPushes_(maxPushes) {}
  XmlOpenTagStack(const XmlOpenTagStack&) = delete;
  XmlOpenTagStack& operator=(const XmlOpenTagStack&) = delete;

  // Start tags are pushed in text order. False when memory runs out (may
  // also throw std::bad_alloc).
  bool Push(const Entry& e);
  Entry& operator[](size_t i) { return entries_.get()[i]; }
  size_t Size() const { return size_; }
  void Truncate(size_t size);

  // The number of entries up to and including the open tag that an end tag
  // named `name` (`length` bytes) closes, or 0 when it closes none. `next` is
  // the offset after the end tag, where the parse goes on. May throw
  // std::bad_alloc.
  size_t FindMatch(const uint8_t* name, uint32_t length, uint32_t next);

 private:
  bool Matches(size_t i, const uint8_t* name, uint32_t length) const;

  const uint8_t* text_;
  uint32_t n_;
  const uint16_t* cls_;
  size_t maxPushes_;
  size_t pushes_ = 0;
  std::unique_ptr<Entry, kivxml::FreeDeleter> entries_;
  size_t size_ = 0;
  size_t capacity_ = 0;

  // Built when first needed and then kept for the rest of the parse.
  bool indexed_ = false;
  bool indexLost_ = false;  // a push the index did not expect: search from the top
  XmlOpenNameIndex index_;
};
