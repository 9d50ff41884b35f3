#include "xml/xml_decode.h"

#include <cstring>

#include "xml/xml_chars.h"
#include "xml/xml_half_character.h"

namespace {

// A numeric reference at `p` (which starts with "&#"): the ';' must come
// within the 7 characters after the '&'. The number is read as far as it goes;
// with the runtime's default locale only 1 to 255 convert, to one byte.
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
  // At most 5 digits fit between "&#" and the ';', so the value cannot wrap.
  if (value == 0 || value > 255) return false;
  *byte = static_cast<uint8_t>(value);
  *length = semi + 1;
  return true;
}

bool Named(const uint8_t* p, uint32_t left, const char* name, uint32_t len) {
  return left >= len && std::memcmp(p, name, len) == 0;
}

}  // namespace

void DecodeXmlValue(const uint8_t* p, uint32_t len, const uint8_t* lead, std::string* out) {
  uint32_t amp = kivxml::FindByte('&', p, len, 0);
  if (amp >= len) {
    out->append(reinterpret_cast<const char*>(p), len);
    return;
  }
  // The bytes between references are copied in runs. An '&' found by the
  // byte search starts a reference only where it starts a character: it is
  // the second byte of one exactly when an odd run of lead bytes ends right
  // before it, counted from a place where a character is known to start.
  uint32_t run = 0;   // start of the bytes not yet copied
  uint32_t from = 0;  // a character starts here
  while (amp < len) {
    uint32_t k = amp;
    while (k > from && lead[p[k - 1]]) --k;
    if (((amp - k) & 1) != 0) {
      from = amp + 1;  // a second byte; the next character starts after it
      amp = kivxml::FindByte('&', p, len, from);
      continue;
    }
    const uint8_t* r = p + amp;
    const uint32_t left = len - amp;
    uint8_t byte;
    uint32_t refLength;
    char decoded;
    if (left > 1 && r[1] == '#' && NumericReference(r, left, &byte, &refLength)) {
      decoded = static_cast<char>(byte);
    } else if (Named(r + 1, left - 1, "lt;", 3)) {
      decoded = '<';
      refLength = 4;
    } else if (Named(r + 1, left - 1, "amp;", 4)) {
      decoded = '&';
      refLength = 5;
    } else if (Named(r + 1, left - 1, "gt;", 3)) {
      decoded = '>';
      refLength = 4;
    } else if (Named(r + 1, left - 1, "apos;", 5)) {
      decoded = '\'';
      refLength = 6;
    } else if (Named(r + 1, left - 1, "quot;", 5)) {
      decoded = '"';
      refLength = 6;
    } else {
      // An ordinary character: copied with the run it stands in.
      from = amp + 1;
      amp = kivxml::FindByte('&', p, len, from);
      continue;
    }
    out->append(reinterpret_cast<const char*>(p + run), amp - run);
    out->push_back(decoded);
    run = from = amp + refLength;
    amp = kivxml::FindByte('&', p, len, from);
  }
  out->append(reinterpret_cast<const char*>(p + run), len - run);
}

namespace {

// Walks the value once: counts (out null) or writes the escaped bytes.
size_t Escape(const char* value, size_t len, const uint16_t* cls, bool attribute, char* out) {
  const kivxml::XmlStopSet special = attribute ? kivxml::kStopEscapeAttr : kivxml::kStopEscape;
  const auto* v = reinterpret_cast<const uint8_t*>(value);
  size_t written = 0;
  size_t run = 0;  // start of the bytes not yet copied
  size_t i = 0;
  auto flush = [&](size_t end) {
    if (out != nullptr) std::memcpy(out + written, value + run, end - run);
    written += end - run;
  };
  const uint16_t stop = special | kivxml::kLeadByte;
  while (i < len) {
    while (i < len && (cls[v[i]] & stop) == 0) ++i;  // bytes copied as they are
    if (i >= len) break;
    const uint8_t c = v[i];
    const uint16_t k = cls[c];
    if ((k & special) == 0) {
      if (i + 1 < len) {
        i += 2;
      } else {
        // A lead byte with nothing after it would join the delimiter that
        // follows the value; as a reference it reads back as the same byte.
        flush(i);
        if (out != nullptr) kivxml::WriteHalfCharacterReference(c, out + written);
        written += kivxml::HalfCharacterReferenceLength(c);
        run = ++i;
      }
      continue;
    }
    flush(i);
    const char* entity;
    size_t entityLength;
    switch (c) {
      case '<':
        entity = "&lt;";
        entityLength = 4;
        break;
      case '&':
        entity = "&amp;";
        entityLength = 5;
        break;
      case '>':
        entity = "&gt;";
        entityLength = 4;
        break;
      case '\'':
        entity = "&apos;";
        entityLength = 6;
        break;
      default:
        entity = "&quot;";
        entityLength = 6;
        break;
    }
    if (out != nullptr) std::memcpy(out + written, entity, entityLength);
    written += entityLength;
    run = ++i;
  }
  flush(len);
  return written;
}

}  // namespace

size_t EscapedXmlLength(const char* value, size_t len, const uint16_t* cls, bool attribute) {
  return Escape(value, len, cls, attribute, nullptr);
}

char* WriteEscapedXml(const char* value, size_t len, const uint16_t* cls, bool attribute,
                      char* out) {
  return out + Escape(value, len, cls, attribute, out);
}

size_t PlainXmlPrefix(const char* value, size_t len, const uint16_t* cls, bool attribute) {
  const uint16_t stop =
      (attribute ? kivxml::kStopEscapeAttr : kivxml::kStopEscape) | kivxml::kLeadByte;
  const auto* v = reinterpret_cast<const uint8_t*>(value);
  size_t i = 0;
  while (i < len && (cls[v[i]] & stop) == 0) ++i;
  return i;
}
