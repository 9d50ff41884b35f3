// CXmlDoc: values read as views into the text, decoded into the caller's
// scratch only when they hold a reference (or, for element text, markup).
#include <cstring>
#include <new>

#include "xml/xml_decode.h"
#include "xml/xml_doc.h"

namespace {

// Skips what the scratch already held: with "x&y" there and "1 < 2" appended, from is 3 and the
// view covers the 5 new bytes.
std::string_view Tail(const std::string& s, size_t from) {
  return std::string_view(s.data() + from, s.size() - from);
}

}  // namespace

size_t CXmlDoc::ElementLength(uint32_t position) const {
  if (position == 0 || position >= nextFree_ || table_.Capacity() == 0) return 0;
  return table_[position].length;
}

// A view into the scratch lasts only until that string reallocates, so a caller keeping several
// reserves room first. When TextRange fails, the result is empty and the scratch untouched.
std::string_view CXmlDoc::ElementTextView(uint32_t position, std::string* scratch) const {
  uint32_t begin = 0, end = 0;
  if (!TextRange(position, &begin, &end)) return {};
  const uint8_t* t = text_.Bytes();
  const uint32_t len = end - begin;
  if (std::memchr(t + begin, '<', len) == nullptr && std::memchr(t + begin, '&', len) == nullptr) {
    return std::string_view(text_.Data() + begin, len);  // as it stands
  }
  const size_t before = scratch->size();
  try {
    AppendText(begin, end, scratch);
  } catch (const std::bad_alloc&) {
    // Drops whatever was appended before memory ran out; the values already in the scratch keep
    // their bytes.
    scratch->resize(before);
    return {};
  }
  return Tail(*scratch, before);
}

std::string_view CXmlDoc::ValueView(const XmlTagValues& values, size_t i, std::string* scratch) {
  const XmlValueSpan* span = values.Span(i);
  if (span == nullptr) return {};
  const uint8_t* p = values.text_ + span->begin;
  const uint32_t len = span->end - span->begin;
  // Only '&' sends an attribute value to the decoder; unlike in element text, a '<' does not.
  if (std::memchr(p, '&', len) == nullptr) {
    return std::string_view(reinterpret_cast<const char*>(p), len);
  }
  const size_t before = scratch->size();
  try {
    DecodeXmlValue(p, len, values.lead_, scratch);
  } catch (const std::bad_alloc&) {
    scratch->resize(before);
    return {};
  }
  return Tail(*scratch, before);
}
