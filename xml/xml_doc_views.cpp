// CXmlDoc: values read as views into the text, decoded into the caller's
// scratch only when they hold a reference (or, for element text, markup).
#include <cstring>
#include <new>

#include "xml/xml_doc.h"
#include "xml/xml_node_scanner.h"

namespace {

// The references DecodeXmlValue decodes, read the same way: a numeric one
// needs its ';' within the 7 characters after the '&' and converts only 1 to
// 255, to one byte; a named one is one of five.
bool NumericReference(const uint8_t* p, uint32_t left, uint8_t* byte, uint32_t* length) {
  uint32_t semi = 0;
  for (uint32_t k = 2; k <= 7 && k < left; ++k) {
    if (p[k] == ';') {
      semi = k;
      break;
    }
  }
  if (semi == 0) return false;
  uint32_t value = 0;
  if (p[2] == 'x') {
    for (uint32_t k = 3; k < semi; ++k) {
      const uint8_t c = p[k];
      uint32_t d;
      if (c >= '0' && c <= '9') {
        d = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        d = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        d = c - 'A' + 10;
      } else {
        break;
      }
      value = value * 16 + d;
    }
  } else {
    for (uint32_t k = 2; k < semi && p[k] >= '0' && p[k] <= '9'; ++k)
      value = value * 10 + (p[k] - '0');
  }
  if (value == 0 || value > 255) return false;
  *byte = static_cast<uint8_t>(value);
  *length = semi + 1;
  return true;
}

// The byte a reference at `r` (`left` bytes to the end) stands for and its
// length; false when it is none (the '&' then stands for itself).
bool Reference(const uint8_t* r, uint32_t left, uint8_t* byte, uint32_t* length) {
  if (left < 2) return false;
  // The named ones, told apart by their first letter.
  auto named = [&](const char* rest, uint32_t n, uint8_t b) {
    if (left - 1 < n || std::memcmp(r + 1, rest, n) != 0) return false;
    *byte = b;
    *length = n + 1;
    return true;
  };
  switch (r[1]) {
    case '#':
      return NumericReference(r, left, byte, length);
    case 'l':
      return named("lt;", 3, '<');
    case 'g':
      return named("gt;", 3, '>');
    case 'a':
      return named("amp;", 4, '&') || named("apos;", 5, '\'');
    case 'q':
      return named("quot;", 5, '"');
    default:
      return false;
  }
}

// What DecodeXmlValue appends, with the bytes between references copied in
// one piece each rather than character by character. Steps by characters
// from the start, as it does: an '&' that is the second byte of a character
// is no reference.
void AppendDecoded(const uint8_t* p, uint32_t len, const uint8_t* lead, std::string* out) {
  uint32_t run = 0;  // first byte not yet appended
  uint32_t i = 0;
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHigh = 0x8080808080808080u;
  while (i < len) {
    // Eight ASCII bytes at a time while none is an '&' (lead bytes are all
    // 0x80 and above).
    while (len - i >= 8) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      const uint64_t amp = w ^ (kOnes * '&');
      if (((w | ((amp - kOnes) & ~amp)) & kHigh) != 0) break;
      i += 8;
    }
    if (i >= len) break;
    const uint8_t c = p[i];
    if (c != '&') {
      i += (lead[c] && i + 1 < len) ? 2 : 1;
      continue;
    }
    uint8_t byte;
    uint32_t length;
    if (!Reference(p + i, len - i, &byte, &length)) {
      ++i;  // stays in the run as written
      continue;
    }
    out->append(reinterpret_cast<const char*>(p + run), i - run);
    out->push_back(static_cast<char>(byte));
    i += length;
    run = i;
  }
  out->append(reinterpret_cast<const char*>(p + run), len - run);
}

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
      AppendDecoded(t + begin, len, lead_, scratch);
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
        AppendDecoded(t + node.offset, node.length, lead_, scratch);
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
    AppendDecoded(p, len, values.lead_, scratch);
  } catch (const std::bad_alloc&) {
    scratch->resize(before);
    return {};
  }
  return Tail(*scratch, before);
}
