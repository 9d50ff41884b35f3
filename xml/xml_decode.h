// Decoding of references in values read from the text, and escaping of
// values written into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Appends `len` bytes from `p` to `out` with "&lt;", "&amp;", "&gt;",
// "&apos;", "&quot;" and numeric references of 1 to 255 decoded; anything
// else that starts with '&' is copied as written.
void DecodeXmlValue(const uint8_t* p, uint32_t len, const uint8_t* lead, std::string* out);

// Escaping of `len` bytes of `value`: '<', '&' and '>', and with `attribute`
// also the two quotes, become references. A lead byte that ends the value
// (half a character) is written as a numeric reference so that it cannot join
// the delimiter written after it. First the length of the escaped value, then
// the bytes (returns the end of what was written); `cls` are the byte classes
// of the code page (kivxml::XmlCharClasses).
size_t EscapedXmlLength(const char* value, size_t len, const uint16_t* cls, bool attribute);
char* WriteEscapedXml(const char* value, size_t len, const uint16_t* cls, bool attribute,
                      char* out);

// The number of leading bytes of `value` that escaping leaves as they are
// and that hold no lead byte: when it is `len`, the value is written as it
// stands.
size_t PlainXmlPrefix(const char* value, size_t len, const uint16_t* cls, bool attribute);
