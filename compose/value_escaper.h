// Escaping of the values written into the composed list, in two steps that
// always agree: the exact length of a value's escaped form, then its bytes.
// The result is that of the document library's escaping (xml/xml_decode.h):
// '<', '&' and '>', and in attribute values the two quotes, become entity
// references; a double-byte character of the code page is copied whole; a
// lead byte that ends the value becomes a numeric reference. Most values hold
// none of the markup characters; they are copied as they stand after one
// quick look, the others take the document library's own walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

class ValueEscaper {
 public:
  // `cls` are the byte classes of the code page (kivxml::XmlCharClasses).
  explicit ValueEscaper(const uint16_t* cls) : cls_(cls) {}

  // Bytes of the escaped form of `value`.
  size_t Length(std::string_view value, bool attribute) const;
  // Writes the escaped form at `out` (exactly Length bytes); returns its end.
  char* Write(char* out, std::string_view value, bool attribute) const;

 private:
  // True when some byte of the value is a markup character of the set.
  bool HasMarkup(std::string_view value, uint16_t set) const;
  // True when the value's last byte is a lead byte that starts a character
  // (half a character).
  bool EndsInHalfCharacter(std::string_view value) const;

  const uint16_t* cls_;
};
