// Finding an attribute in a start tag, for reading and for setting it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

struct XmlAttributeLookup {
  bool found = false;
  bool hasValue = false;   // name followed by '=' and a value token
  uint32_t nameStart = 0;  // the name token, when found
  uint32_t nameEnd = 0;
  uint32_t valueStart = 0;  // the value without its quotes
  uint32_t valueEnd = 0;
  uint32_t tokenStart = 0;  // the value token, quotes included
  uint32_t tokenEnd = 0;
  uint32_t insertAt = 0;  // not found: end of the last token before '>', '/' or '?'
  bool closed = false;    // not found: the search reached '>', '/' or '?'
};

// Reads the start tag whose '<' is at `start` as a row of tokens and looks for
// the attribute `name` (`nameLength` bytes). `n` bounds the tokens: the
// document passes the end of the start tag, so that a quoted token never
// runs on into the text after it.
XmlAttributeLookup FindXmlAttribute(const uint8_t* t, uint32_t n, const uint8_t* lead,
                                    uint32_t start, const char* name, size_t nameLength);

// One attribute of a start tag: its name and, when it has one, its value
// token (quotes included) and the value inside it. A name without a value
// reads as the name itself.
struct XmlAttributeEntry {
  uint32_t nameStart;
  uint32_t nameEnd;
  uint32_t tokenStart;
  uint32_t tokenEnd;
  uint32_t valueStart;
  uint32_t valueEnd;
  bool hasValue;
};

// Every name token of a start tag, in order, with the value that the lookup
// above gives it, and where a new attribute goes.
struct XmlAttributeList {
  std::vector<XmlAttributeEntry> entries;
  uint32_t insertAt = 0;          // end of the last token before '>', '/' or '?'
  bool closed = false;            // the tokens reached '>', '/' or '?'
  bool lastIsEmptyValue = false;  // the last token is an empty unquoted value

  // The first entry whose name matches `name`, or null.
  const XmlAttributeEntry* Find(const uint8_t* t, const char* name, size_t nameLength) const;
};

// Lists the start tag whose '<' is at `start`, reading no further than `n`
// (the end of the tag); `cls` are the byte classes of the code page
// (kivxml::XmlCharClasses).
void ListXmlAttributes(const uint8_t* t, uint32_t n, const uint16_t* cls, uint32_t start,
                       XmlAttributeList* out);

// The value of one attribute as a range of the text: the value inside its
// quotes, or the name itself when it has no value. `found` false: the tag
// has no such attribute.
struct XmlValueSpan {
  uint32_t begin = 0;
  uint32_t end = 0;
  bool found = false;
};

// The most names one FindXmlAttributes call looks for.
inline constexpr size_t kMaxXmlAttributeNames = 32;

// Looks for `count` attributes (at most kMaxXmlAttributeNames) of the start
// tag at `start` in one pass over its tokens, with the arguments of
// ListXmlAttributes: out[i] is the value of the entry that
// XmlAttributeList::Find(names[i]) would return from that list. The pass
// stops once every name is found.
void FindXmlAttributes(const uint8_t* t, uint32_t n, const uint16_t* cls, uint32_t start,
                       const std::string_view* names, size_t count, XmlValueSpan* out);

// The same for a start tag that the scanner found plain (XmlNode::plain),
// read by that form: white space, name, '=', quoted value, up to '>' or '/'.
// A tag whose name the tokens would cut at '=' or '?' is read the general
// way. `valueEnds`: the closing quotes the scan found (XmlNode::valueEnds),
// taken instead of looking for them again; 0 looks for all.
void FindPlainXmlAttributes(const uint8_t* t, uint32_t n, const uint16_t* cls, uint32_t start,
                            const std::string_view* names, size_t count, XmlValueSpan* out,
                            uint32_t valueEnds = 0);
