// CXmlDoc: moving the positions and reading attribute values and text.
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/crt.h"
#include "xml/xml_attribute.h"
#include "xml/xml_chars.h"
#include "xml/xml_decode.h"
#include "xml/xml_doc.h"
#include "xml/xml_node_scanner.h"

// The tag name as the finders read it: from after the '<' to the first of
// " \t\n\r<>=\\/?!".
uint32_t CXmlDoc::TagNameEnd(uint32_t position) const {
  const uint8_t* t = text_.Bytes();
  const uint32_t n = text_.Length();
  return kivxml::SkipTo(kivxml::kStopFinderName, cls_, t, n, table_[position].start + 1);
}

// The name as the parser reads it (up to the first of " \t\n\r/>"), which an
// end tag must repeat to close the element.
uint32_t CXmlDoc::StartTagNameEnd(uint32_t position) const {
  const uint8_t* t = text_.Bytes();
  const uint32_t n = text_.Length();
  return kivxml::SkipTo(kivxml::kStopTagName, cls_, t, n, table_[position].start + 1);
}

bool CXmlDoc::TagNameMatches(uint32_t position, const char* name, size_t nameLength) const {
  if (nameLength == 0) return true;
  const uint32_t begin = table_[position].start + 1;
  // The common case first: the tag name is the given name, which holds no
  // byte that ends a name and no lead byte (so no double-byte character can
  // join the byte after it), and a byte that ends the name follows it.
  const uint32_t n = text_.Length();
  if (begin < n && nameLength < n - begin) {
    const uint8_t* t = text_.Bytes() + begin;
    uint16_t classes = 0;
    size_t k = 0;
    while (k < nameLength && t[k] == static_cast<uint8_t>(name[k])) classes |= cls_[t[k++]];
    if ((classes & (kivxml::kStopFinderName | kivxml::kLeadByte)) == 0) {
      // The bytes before k are single-byte characters of the tag name, so
      // the name ends at k exactly when the byte there ends a name: then it
      // is the first k bytes of the given name, which must end or go on with
      // one of " =/[]". Otherwise the name holds the byte at k (or, past the
      // given name, is longer than it), which the given name does not.
      if ((cls_[t[k]] & kivxml::kStopFinderName) == 0) return false;
      if (k == nameLength) return true;
      const char c = name[k];
      return c == ' ' || c == '=' || c == '/' || c == '[' || c == ']';
    }
  }
  const uint32_t end = TagNameEnd(position);
  return kivxml::NameMatches(text_.Bytes() + begin, end - begin,
                             reinterpret_cast<const uint8_t*>(name), nameLength);
}

std::string CXmlDoc::TagName(uint32_t position) const {
  if (position == 0 || Record(position) == nullptr) return std::string();
  try {
    const uint32_t begin = table_[position].start + 1;
    return std::string(text_.Data() + begin, TagNameEnd(position) - begin);
  } catch (const std::bad_alloc&) {
    return std::string();
  }
}

uint32_t CXmlDoc::FindFrom(uint32_t first, std::string_view name) const {
  for (uint32_t e = first; e != 0; e = table_[e].nextSibling) {
    if (TagNameMatches(e, name.data(), name.size())) return e;
  }
  return 0;
}

bool CXmlDoc::FindElement(std::string_view name) {
  if (table_.Capacity() == 0) return false;
  const uint32_t first = current_ != 0 ? table_[current_].nextSibling : table_[parent_].firstChild;
  const uint32_t found = FindFrom(first, name);
  if (found == 0) return false;
  current_ = found;
  parent_ = table_[found].parent;
  child_ = 0;
  return true;
}

bool CXmlDoc::FindChildElement(std::string_view name) {
  if (table_.Capacity() == 0) return false;
  if (current_ == 0 && !FindElement(std::string_view())) return false;
  const uint32_t first = child_ != 0 ? table_[child_].nextSibling : table_[current_].firstChild;
  const uint32_t found = FindFrom(first, name);
  if (found == 0) return false;
  child_ = found;
  return true;
}

bool CXmlDoc::EnterElement() {
  if (current_ == 0) return false;
  parent_ = current_;
  current_ = child_;
  child_ = 0;
  return true;
}

bool CXmlDoc::LeaveElement() {
  if (parent_ == 0) return false;
  child_ = current_;
  current_ = parent_;
  parent_ = table_[parent_].parent;
  return true;
}

// The values of `names` at `position`, from one pass over its start tag.
// Tokens never run past the start tag's recorded end: a quote that the
// parser took for an ordinary character must not pull in later tags.
XmlTagValues CXmlDoc::ValuesOf(uint32_t position,
                               std::initializer_list<std::string_view> names) const {
  XmlTagValues values;
  values.text_ = text_.Bytes();
  values.lead_ = lead_;
  if (position == 0 || table_.Capacity() == 0) return values;
  values.count_ = std::min(names.size(), XmlTagValues::kMax);
  FindValues(position, names.begin(), values.count_, values.spans_.v);
  return values;
}

void CXmlDoc::FindValues(uint32_t position, const std::string_view* names, size_t count,
                         XmlValueSpan* out) const {
  const XmlElement& e = table_[position];
  if (IsPlain(position)) {
    FindPlainXmlAttributes(text_.Bytes(), e.start + e.StartTagLength(), cls_, e.start, names, count,
                           out, e.ValueEnds());
  } else {
    FindXmlAttributes(text_.Bytes(), e.start + e.StartTagLength(), cls_, e.start, names, count,
                      out);
  }
}

XmlValueSpan CXmlDoc::ValueSpan(uint32_t position, const char* name) const {
  XmlValueSpan span;
  if (position == 0 || name == nullptr || table_.Capacity() == 0) return span;
  const std::string_view given(name);
  FindValues(position, &given, 1, &span);
  return span;
}

std::string CXmlDoc::AttributeOf(uint32_t position, const char* name) const {
  std::string value;
  const XmlValueSpan a = ValueSpan(position, name);
  if (!a.found) return value;
  try {
    DecodeXmlValue(text_.Bytes() + a.begin, a.end - a.begin, lead_, &value);
  } catch (const std::bad_alloc&) {
    value.clear();
  }
  return value;
}

int32_t CXmlDoc::AttributeLongOf(uint32_t position, const char* name) const {
  XmlTagValues values;
  values.text_ = text_.Bytes();
  values.lead_ = lead_;
  values.count_ = 1;
  values.spans_.v[0] = ValueSpan(position, name);
  return values.Long(0);
}

int32_t CXmlDoc::GetAttributeLong(const char* name) const {
  return AttributeLongOf(current_, name);
}

int32_t CXmlDoc::GetChildAttributeLong(const char* name) const {
  return AttributeLongOf(child_, name);
}

size_t CXmlDoc::AppendChildAttribute(const char* name, std::string* out) const {
  XmlTagValues values;
  values.text_ = text_.Bytes();
  values.lead_ = lead_;
  values.count_ = 1;
  values.spans_.v[0] = ValueSpan(child_, name);
  return values.AppendTo(0, out);
}

std::string CXmlDoc::GetAttribute(const char* name) const { return AttributeOf(current_, name); }

std::string CXmlDoc::GetChildAttribute(const char* name) const { return AttributeOf(child_, name); }

bool CXmlDoc::TextRange(uint32_t position, uint32_t* begin, uint32_t* end) const {
  if (position == 0 || position >= nextFree_ || table_.Capacity() == 0) return false;
  const XmlElement& e = table_[position];
  if (e.firstChild != 0 || e.EndTagLength() == 0) return false;
  *begin = e.start + e.StartTagLength();
  *end = e.start + e.length - e.EndTagLength();
  return *end > *begin;
}

void CXmlDoc::AppendText(uint32_t begin, uint32_t end, std::string* out) const {
  const uint8_t* t = text_.Bytes();
  if (kivxml::FindByte('<', t, end, begin) >= end) {
    DecodeXmlValue(t + begin, end - begin, lead_, out);
    return;
  }
  // Character data mixed with CDATA sections, comments and processing
  // instructions: read node by node.
  XmlNode node;
  uint32_t pos = begin;
  while (pos < end) {
    ScanXmlNode(t, end, cls_, pos, &node);
    if (node.length == 0) break;
    if (node.kind == kXmlText) {
      DecodeXmlValue(t + node.offset, node.length, lead_, out);
    } else if (node.kind == kXmlCData && node.length >= 12) {
      out->append(text_.Data() + node.offset + 9, node.length - 12);
    }
    pos = node.offset + node.length;
  }
}

std::string CXmlDoc::TextOf(uint32_t position) const {
  std::string text;
  uint32_t begin = 0, end = 0;
  if (!TextRange(position, &begin, &end)) return text;
  try {
    AppendText(begin, end, &text);
  } catch (const std::bad_alloc&) {
    text.clear();
  }
  return text;
}

std::string CXmlDoc::GetElementText() const { return TextOf(current_); }
