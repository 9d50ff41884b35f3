#include "compose/value_escaper.h"

#include <cstring>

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

}  // namespace

bool ValueEscaper::HasMarkup(std::string_view value, uint16_t set) const {
  const uint8_t* p = Bytes(value);
  const size_t n = value.size();
  uint16_t seen = 0;
  size_t i = 0;
  // The classes of eight bytes at a time, without a branch per byte.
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
  if (HasMarkup(value, MarkupSet(attribute))) {
    return EscapedXmlLength(value.data(), value.size(), cls_, attribute);
  }
  if (!EndsInHalfCharacter(value)) return value.size();
  return value.size() - 1 + kivxml::HalfCharacterReferenceLength(Bytes(value)[value.size() - 1]);
}

char* ValueEscaper::Write(char* out, std::string_view value, bool attribute) const {
  if (value.empty()) return out;
  if (HasMarkup(value, MarkupSet(attribute))) {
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
