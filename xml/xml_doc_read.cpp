// CXmlDoc: moving the positions and reading attribute values and text.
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

uint32_t CXmlDoc::FindFrom(uint32_t first, const char* name) const {
  const size_t nameLength = name == nullptr ? 0 : std::strlen(name);
  for (uint32_t e = first; e != 0; e = table_[e].nextSibling) {
    if (TagNameMatches(e, name, nameLength)) return e;
  }
  return 0;
}

bool CXmlDoc::FindElement(const char* name) {
  if (table_.Capacity() == 0) return false;
  const uint32_t first = current_ != 0 ? table_[current_].nextSibling : table_[parent_].firstChild;
  const uint32_t found = FindFrom(first, name);
  if (found == 0) return false;
  current_ = found;
  parent_ = table_[found].parent;
  child_ = 0;
  return true;
}

bool CXmlDoc::FindChildElement(const char* name) {
  if (table_.Capacity() == 0) return false;
  if (current_ == 0 && !FindElement(nullptr)) return false;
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

// The attribute list of the start tag at `position`, read once and kept
// until the text changes. May throw std::bad_alloc.
const XmlAttributeList& CXmlDoc::AttributesOf(uint32_t position) const {
  if (attributesOf_ != position) {
    attributesOf_ = 0;
    // Tokens never run past the start tag's recorded end: a quote that the
    // parser took for an ordinary character must not pull in later tags.
    const XmlElement& e = table_[position];
    ListXmlAttributes(text_.Bytes(), e.start + e.StartTagLength(), cls_, e.start, &attributes_);
    attributesOf_ = position;
  }
  return attributes_;
}

std::string CXmlDoc::AttributeOf(uint32_t position, const char* name) const {
  std::string value;
  if (position == 0 || name == nullptr || table_.Capacity() == 0) return value;
  try {
    const XmlAttributeEntry* a =
        AttributesOf(position).Find(text_.Bytes(), name, std::strlen(name));
    if (a != nullptr) {
      const uint32_t begin = a->hasValue ? a->valueStart : a->nameStart;
      const uint32_t end = a->hasValue ? a->valueEnd : a->nameEnd;
      DecodeXmlValue(text_.Bytes() + begin, end - begin, lead_, &value);
    }
  } catch (const std::bad_alloc&) {
    attributesOf_ = 0;
    value.clear();
  }
  return value;
}

// The attribute entry of `name` at `position`, or null. May throw std::bad_alloc.
const XmlAttributeEntry* CXmlDoc::FindAttribute(uint32_t position, const char* name) const {
  if (position == 0 || name == nullptr || table_.Capacity() == 0) return nullptr;
  return AttributesOf(position).Find(text_.Bytes(), name, std::strlen(name));
}

int32_t CXmlDoc::AttributeLongOf(uint32_t position, const char* name) const {
  try {
    const XmlAttributeEntry* a = FindAttribute(position, name);
    if (a == nullptr) return 0;
    const uint32_t begin = a->hasValue ? a->valueStart : a->nameStart;
    const uint32_t end = a->hasValue ? a->valueEnd : a->nameEnd;
    const uint8_t* t = text_.Bytes();
    // A short value without references is read from a copy on the stack; the
    // conversion takes every digit, so a longer one goes the long way.
    char digits[64];
    if (end - begin < sizeof digits && std::memchr(t + begin, '&', end - begin) == nullptr) {
      std::memcpy(digits, t + begin, end - begin);
      digits[end - begin] = '\0';
      return plat::Atol(digits);
    }
    std::string value;
    DecodeXmlValue(t + begin, end - begin, lead_, &value);
    return plat::Atol(value.c_str());
  } catch (const std::bad_alloc&) {
    attributesOf_ = 0;
    return 0;
  }
}

int32_t CXmlDoc::GetAttributeLong(const char* name) const {
  return AttributeLongOf(current_, name);
}

int32_t CXmlDoc::GetChildAttributeLong(const char* name) const {
  return AttributeLongOf(child_, name);
}

size_t CXmlDoc::AppendChildAttribute(const char* name, std::string* out) const {
  const size_t before = out->size();
  try {
    const XmlAttributeEntry* a = FindAttribute(child_, name);
    if (a == nullptr) return 0;
    const uint32_t begin = a->hasValue ? a->valueStart : a->nameStart;
    const uint32_t end = a->hasValue ? a->valueEnd : a->nameEnd;
    DecodeXmlValue(text_.Bytes() + begin, end - begin, lead_, out);
  } catch (const std::bad_alloc&) {
    attributesOf_ = 0;
    out->resize(before);
    return 0;
  }
  return out->size() - before;
}

std::string CXmlDoc::GetAttribute(const char* name) const { return AttributeOf(current_, name); }

std::string CXmlDoc::GetChildAttribute(const char* name) const { return AttributeOf(child_, name); }

std::string CXmlDoc::TextOf(uint32_t position) const {
  std::string text;
  if (position == 0 || table_.Capacity() == 0) return text;
  const XmlElement& e = table_[position];
  if (e.firstChild != 0 || e.EndTagLength() == 0) return text;
  const uint32_t begin = e.start + e.StartTagLength();
  const uint32_t end = e.start + e.length - e.EndTagLength();
  if (end <= begin) return text;
  const uint8_t* t = text_.Bytes();
  try {
    if (std::memchr(t + begin, '<', end - begin) == nullptr) {
      DecodeXmlValue(t + begin, end - begin, lead_, &text);
      return text;
    }
    // Character data mixed with CDATA sections, comments and processing
    // instructions: read node by node.
    XmlNode node;
    uint32_t pos = begin;
    while (pos < end) {
      ScanXmlNode(t, end, cls_, pos, &node);
      if (node.length == 0) break;
      if (node.kind == kXmlText) {
        DecodeXmlValue(t + node.offset, node.length, lead_, &text);
      } else if (node.kind == kXmlCData && node.length >= 12) {
        text.append(text_.Data() + node.offset + 9, node.length - 12);
      }
      pos = node.offset + node.length;
    }
  } catch (const std::bad_alloc&) {
    text.clear();
  }
  return text;
}

std::string CXmlDoc::GetElementText() const { return TextOf(current_); }
