// The reference writers of the composed list, for tests and benchmarks only:
// the list built through an interface, one addition after the other, the way
// a document library builds it. The composer writes its text directly
// (compose/channel_text.cpp, compose/list_text.cpp); the tests hold its bytes
// against these builders'.
//
// The shape of the composed list: a declaration,
// the root element, records ("Channel", "BaseInfo") under the root, and their
// child elements, each element on a line of its own ending in CR LF, never
// indented. Element values are escaped (< & >), attribute values too (and the
// two quotes); an empty value gives the element without value ("<Comment/>").
#pragma once

#include <cstddef>
#include <string_view>

#include "channels/channel_entry.h"

class ListBuilder {
 public:
  virtual ~ListBuilder() = default;
  // A hint: the whole text will be about this long.
  virtual void Reserve(size_t bytes) { (void)bytes; }
  // The declaration, directly followed by the root element's start tag.
  virtual void Begin(const char* declaration, const char* rootName) = 0;
  // A new record after the last one.
  virtual void AddRecord(const char* name) = 0;
  // A child element of the current record, after its last child.
  virtual void AddChild(const char* name, std::string_view value) = 0;
  // The same with "%d" of the number.
  virtual void AddChild(const char* name, int value) = 0;
  // A "pro" element without value and with the attributes "duration",
  // "time" and "name", in that order.
  virtual void AddProgramme(int duration, int time, std::string_view name) = 0;
  // The whole document text (zero-terminated) and its length in bytes; valid
  // until the builder is changed or destroyed.
  virtual const char* Text() = 0;
  virtual size_t Length() = 0;
};

// Appends one "Channel" record to the list, with the child elements in their
// fixed order, the optional ones only when they carry a value, and one "pro"
// element per programme.
void AddChannelElement(ListBuilder& list, const ChannelEntry& entry);
