// Escaping of the values written into the composed list, in two steps that
// always agree: the exact length of a value's escaped form, then its bytes.
// The result is that of the document library's escaping (xml/xml_decode.h):
// '<', '&' and '>', and in attribute values the two quotes, become entity
// references; a double-byte character of the code page is copied whole; a
// lead byte that ends the value becomes a numeric reference. Most values hold
// none of the markup characters; they are copied as they stand after one
// quick look, the others take the document library's own walk. The measuring
// step also tells whether a value is written as it stands, so that the
// writing step can copy such a value without looking at it again.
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
  // The same; `asItStands` receives whether the escaped form is the value's
  // own bytes (no markup character, no half character at the end).
  size_t Length(std::string_view value, bool attribute, bool* asItStands) const;
  // Writes the escaped form at `out` (exactly Length bytes); returns its end.
  char* Write(char* out, std::string_view value, bool attribute) const;
  // The same for a value that Length found not to stand as it is.
  char* WriteChanged(char* out, std::string_view value, bool attribute) const;

  // True when some byte of the bytes is a markup character of the set.
  bool HasMarkup(std::string_view bytes, bool attribute) const;
  // Length for a value known to hold no markup character (HasMarkup of it,
  // or of bytes around it, was false).
  size_t MarkupFreeLength(std::string_view value, bool* asItStands) const;

 private:
  // True when the value's last byte is a lead byte that starts a character
  // (half a character).
  bool EndsInHalfCharacter(std::string_view value) const;

  const uint16_t* cls_;
};
