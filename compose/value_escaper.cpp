#include "compose/value_escaper.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "xml/xml_chars.h"
#include "xml/xml_decode.h"
#include "xml/xml_half_character.h"

namespace {

uint16_t MarkupSet(bool attribute) {
  return attribute ? kivxml::kStopEscapeAttr : kivxml::kStopEscape;
}

const uint8_t* Bytes(std::string_view value) {
  return reinterpret_cast<const uint8_t*>(value.data());
}

#if defined(__SSE2__)
// The markup characters among 16 bytes, as a bit mask: the bytes of the two
// escape sets ("<&>", and for attributes the two quotes as well), which are
// the same in every code page (all ASCII, and lead bytes are never ASCII).
unsigned MarkupIn16(const uint8_t* p, bool attribute) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i m = _mm_or_si128(
      _mm_cmpeq_epi8(v, _mm_set1_epi8('<')),
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('&')), _mm_cmpeq_epi8(v, _mm_set1_epi8('>'))));
  if (attribute) {
    m = _mm_or_si128(m, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')),
                                     _mm_cmpeq_epi8(v, _mm_set1_epi8('\''))));
  }
  return static_cast<unsigned>(_mm_movemask_epi8(m));
}
#endif

}  // namespace

bool ValueEscaper::HasMarkup(std::string_view value, bool attribute) const {
  const uint8_t* p = Bytes(value);
  const size_t n = value.size();
#if defined(__SSE2__)
  // Sixteen bytes at a time; the last sixteen overlap the ones before them.
  if (n >= 16) {
    for (size_t i = 0; i + 16 < n; i += 16) {
      if (MarkupIn16(p + i, attribute) != 0) return true;
    }
    return MarkupIn16(p + n - 16, attribute) != 0;
  }
#endif
  // Short values (and builds without SSE2): the byte classes, eight bytes at
  // a time without a branch per byte.
  const uint16_t set = MarkupSet(attribute);
  uint16_t seen = 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    seen |=
        static_cast<uint16_t>(cls_[p[i]] | cls_[p[i + 1]] | cls_[p[i + 2]] | cls_[p[i + 3]] |
                              cls_[p[i + 4]] | cls_[p[i + 5]] | cls_[p[i + 6]] | cls_[p[i + 7]]);
    if (seen & set) return true;
  }
  for (; i < n; ++i) seen |= cls_[p[i]];
  return (seen & set) != 0;
}

bool ValueEscaper::EndsInHalfCharacter(std::string_view value) const {
  return kivxml::EndsInHalfCharacter(Bytes(value), value.size(), cls_);
}

size_t ValueEscaper::Length(std::string_view value, bool attribute) const {
  bool asItStands = false;
  return Length(value, attribute, &asItStands);
}

size_t ValueEscaper::Length(std::string_view value, bool attribute, bool* asItStands) const {
  if (HasMarkup(value, attribute)) {
    *asItStands = false;
    return EscapedXmlLength(value.data(), value.size(), cls_, attribute);
  }
  return MarkupFreeLength(value, asItStands);
}

size_t ValueEscaper::MarkupFreeLength(std::string_view value, bool* asItStands) const {
  if (!EndsInHalfCharacter(value)) {
    *asItStands = true;
    return value.size();
  }
  *asItStands = false;
  return value.size() - 1 + kivxml::HalfCharacterReferenceLength(Bytes(value)[value.size() - 1]);
}

char* ValueEscaper::WriteChanged(char* out, std::string_view value, bool attribute) const {
  // The document library's walk gives every value its escaped form; the
  // quick paths of Write only skip it where nothing changes.
  return WriteEscapedXml(value.data(), value.size(), cls_, attribute, out);
}

char* ValueEscaper::Write(char* out, std::string_view value, bool attribute) const {
  if (value.empty()) return out;
  if (HasMarkup(value, attribute)) {
    return WriteEscapedXml(value.data(), value.size(), cls_, attribute, out);
  }
  if (!EndsInHalfCharacter(value)) {
    std::memcpy(out, value.data(), value.size());
    return out + value.size();
  }
  const size_t whole = value.size() - 1;
  std::memcpy(out, value.data(), whole);
  out += whole;
  return kivxml::WriteHalfCharacterReference(Bytes(value)[whole], out);
}
