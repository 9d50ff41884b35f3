// The attributes that one read of a start tag found (CXmlDoc::ReadAttributes),
// read as the single-attribute readers read them: decoded strings, or
// numbers converted as the runtime's atol / _atoi64 / atof convert the
// decoded value, taken in place when the value holds no reference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "xml/xml_attribute.h"

class XmlTagValues {
 public:
  static constexpr size_t kMax = 16;  // names one read takes

  // Whether the tag has the i-th attribute asked for.
  bool Has(size_t i) const { return Span(i) != nullptr; }
  // Empty when missing (or when memory runs out).
  std::string String(size_t i) const;
  // Appends the decoded value to *out; the bytes appended (0 when missing,
  // empty or out of memory, *out then as before).
  size_t AppendTo(size_t i, std::string* out) const;
  // 0 when missing.
  int32_t Long(size_t i) const;
  int64_t Int64(size_t i) const;
  double Double(size_t i) const;

  // The values of spans found in `text` by a reader other than CXmlDoc
  // (XmlForwardReader): value i is spans[i] (at most kMax); `lead` is the
  // code page's lead-byte table.
  static XmlTagValues FromSpans(const uint8_t* text, const uint8_t* lead, const XmlValueSpan* spans,
                                size_t count) {
    XmlTagValues values;
    values.text_ = text;
    values.lead_ = lead;
    values.count_ = count < kMax ? count : kMax;
    for (size_t i = 0; i < values.count_; ++i) values.spans_.v[i] = spans[i];
    return values;
  }

 private:
  friend class CXmlDoc;
  template <typename U>
  U Integer(size_t i) const;
  // The value found for the i-th name, or null (missing, or past the names
  // asked for).
  const XmlValueSpan* Span(size_t i) const {
    return i < count_ && spans_.v[i].found ? &spans_.v[i] : nullptr;
  }
  // Room for kMax spans of which only the first count_ are written: a read
  // of three names does not clear sixteen.
  union Spans {
    Spans() {}
    XmlValueSpan v[kMax];
  };

  const uint8_t* text_ = nullptr;
  const uint8_t* lead_ = nullptr;
  size_t count_ = 0;
  Spans spans_;
};
