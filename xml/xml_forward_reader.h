// XmlForwardReader: one pass over a whole XML text, start tag by start tag,
// with the rules of CXmlDoc's parse (the same node scanner, open tag stack,
// name matching, attribute reading and limits) but without an element table.
//
// For readers that walk a document once, in text order, and only need each
// start tag's depth, name and attributes: they read as they go and learn at
// the end whether CXmlDoc would have taken the text (SetText true). The
// reader stops at the first fault it meets, since the text is then refused
// whatever follows.
//
// In a text that CXmlDoc takes, the element tree is plain nesting: the
// element at depth d + 1 that a start tag opens is a child of the last
// element opened at depth d, and the start tags come in the order in which
// FindElement / FindChildElement visit them.
//
// The reader refers to the caller's text, which must stay unchanged while
// the reader is used. No operation throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "xml/xml_attribute.h"
#include "xml/xml_element_table.h"
#include "xml/xml_node_scanner.h"
#include "xml/xml_open_tag_stack.h"
#include "xml/xml_tag_values.h"

class XmlForwardReader {
 public:
  // `length` bytes of `text` (null: empty); at most `elementLimit` start
  // tags, as CXmlDoc takes.
  XmlForwardReader(const char* text, size_t length,
                   uint32_t elementLimit = XmlElementTable::kMaxElements);
  XmlForwardReader(const XmlForwardReader&) = delete;
  XmlForwardReader& operator=(const XmlForwardReader&) = delete;

  // Moves to the next start tag. False at the end of the text or at the
  // first fault; WellFormed() then tells which.
  bool NextStartTag();
  // True once NextStartTag has returned false at the end of a text that is
  // one well-formed element tree.
  bool WellFormed() const { return state_ == State::kWellFormed; }

  // The current start tag: its depth (0 = the top level), whether it is
  // empty ("/>"), and whether its name is `name` as CXmlDoc's finders match
  // names (a null or empty name matches any).
  uint32_t Depth() const { return depth_; }
  bool IsEmpty() const { return node_.empty; }
  bool NameIs(std::string_view name) const;
  // The attributes of the current start tag, as CXmlDoc::ReadAttributes
  // reads them; out[i] is the value span of names[i] (at most
  // kMaxXmlAttributeNames names).
  void FindAttributes(const std::string_view* names, size_t count, XmlValueSpan* out) const;
  XmlTagValues ReadAttributes(std::initializer_list<std::string_view> names) const;
  // Values of spans found in this text (FindAttributes), read later.
  XmlTagValues ValuesOf(const XmlValueSpan* spans, size_t count) const {
    return XmlTagValues::FromSpans(t_, lead_, spans, count);
  }

  // Offset where the next node starts: the bytes before it have been read.
  uint32_t Offset() const { return pos_; }
  uint32_t Length() const { return n_; }
  const uint8_t* Bytes() const { return t_; }
  const uint8_t* LeadBytes() const { return lead_; }
  // The start tags read so far.
  uint32_t Elements() const { return elements_; }
  // The current start tag's name as the parse reads it (up to the first of
  // " \t\n\r/>"), which its end tag must repeat.
  uint32_t NameOffset() const { return node_.nameOffset; }
  uint32_t NameLength() const { return node_.nameLength; }

  // Reading a text in parts side by side. A part other than the first is
  // read on the guess that the whole reading has a node start at its first
  // offset with only the root element open: StartInsideRoot (on a reader
  // that has read nothing) starts there with the root (its name at
  // `nameOffset`, `nameLength` bytes) open. The reader of the part before
  // tells whether the guess was right: PauseAt makes NextStartTag stop
  // (false, Paused()) before the first node that starts at or after
  // `offset`, and PausedAtChildOfRoot says whether a node starts exactly
  // there with only the root open. PauseAt again goes on reading.
  void StartInsideRoot(uint32_t offset, uint32_t nameOffset, uint32_t nameLength);
  void PauseAt(uint32_t offset);
  bool Paused() const { return state_ == State::kPaused; }
  bool PausedAtChildOfRoot(uint32_t offset) const {
    return state_ == State::kPaused && pos_ == offset && stack_.Size() == 1;
  }

 private:
  enum class State { kReading, kPaused, kWellFormed, kRefused };
  bool Refuse() {
    state_ = State::kRefused;
    return false;
  }
  bool Step();

  const uint8_t* t_;
  uint32_t n_ = 0;
  const uint8_t* lead_;
  const uint16_t* cls_;
  uint32_t elementLimit_;
  uint32_t elements_ = 0;
  uint32_t roots_ = 0;
  uint32_t pos_ = 0;
  uint32_t pauseAt_ = UINT32_MAX;  // beyond every offset
  uint32_t depth_ = 0;
  State state_ = State::kReading;
  XmlNode node_;
  XmlOpenTagStack stack_;
};
