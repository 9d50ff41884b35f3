// CXmlDoc: values read as views into the text, decoded into the caller's
// scratch only when they hold a reference (or, for element text, markup).
#include <cstring>
#include <new>

#include "xml/xml_decode.h"
#include "xml/xml_doc.h"
#include "xml/xml_node_scanner.h"

namespace {

std::string_view Tail(const std::string& s, size_t from) {
  return std::string_view(s.data() + from, s.size() - from);
}

}  // namespace

size_t CXmlDoc::ElementLength(uint32_t position) const {
  if (position == 0 || position >= nextFree_ || table_.Capacity() == 0) return 0;
  return table_[position].length;
}

std::string_view CXmlDoc::ElementTextView(uint32_t position, std::string* scratch) const {
  if (position == 0 || position >= nextFree_ || table_.Capacity() == 0) return {};
  const XmlElement& e = table_[position];
  if (e.firstChild != 0 || e.EndTagLength() == 0) return {};
  const uint32_t begin = e.start + e.StartTagLength();
  const uint32_t end = e.start + e.length - e.EndTagLength();
  if (end <= begin) return {};
  const uint8_t* t = text_.Bytes();
  const uint32_t len = end - begin;
  const bool markup = std::memchr(t + begin, '<', len) != nullptr;
  if (!markup && std::memchr(t + begin, '&', len) == nullptr) {
    return std::string_view(text_.Data() + begin, len);  // as it stands
  }
  const size_t before = scratch->size();
  try {
    if (!markup) {
      DecodeXmlValue(t + begin, len, lead_, scratch);
      return Tail(*scratch, before);
    }
    // Character data mixed with CDATA sections, comments and processing
    // instructions: read node by node, as GetElementText does.
    XmlNode node;
    uint32_t pos = begin;
    while (pos < end) {
      ScanXmlNode(t, end, cls_, pos, &node);
      if (node.length == 0) break;
      if (node.kind == kXmlText) {
        DecodeXmlValue(t + node.offset, node.length, lead_, scratch);
      } else if (node.kind == kXmlCData && node.length >= 12) {
        scratch->append(text_.Data() + node.offset + 9, node.length - 12);
      }
      pos = node.offset + node.length;
    }
    return Tail(*scratch, before);
  } catch (const std::bad_alloc&) {
    scratch->resize(before);
    return {};
  }
}

std::string_view CXmlDoc::ValueView(const XmlTagValues& values, size_t i, std::string* scratch) {
  const XmlValueSpan* span = values.Span(i);
  if (span == nullptr) return {};
  const uint8_t* p = values.text_ + span->begin;
  const uint32_t len = span->end - span->begin;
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
