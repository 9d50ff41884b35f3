// A value that ends in half a double-byte character: its last byte is a lead
// byte with no second byte after it. Written as it is, that byte would join
// the delimiter written after the value ('<' or a quote) into one character;
// it is written instead as the numeric reference "&#N;" of the byte, which
// reads back as the same byte. The document's escaping and the composer's
// both write it with these functions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "xml/xml_chars.h"

namespace kivxml {

// True when the last of the `len` bytes at `p` is a lead byte that starts a
// character. A character starts right after any byte that is not a lead byte
// (a single-byte character or the second byte of a pair), so the run of lead
// bytes that ends the value pairs up from its first byte: an odd run leaves
// its last byte alone. `cls` are the byte classes of the code page.
inline bool EndsInHalfCharacter(const uint8_t* p, size_t len, const uint16_t* cls) {
  if (len == 0 || (cls[p[len - 1]] & kLeadByte) == 0) return false;
  size_t run = 0;
  while (len > 0 && (cls[p[len - 1]] & kLeadByte) != 0) {
    ++run;
    --len;
  }
  return (run & 1) != 0;
}

// Bytes of "&#N;" for the lead byte `c`.
inline size_t HalfCharacterReferenceLength(uint8_t c) { return c >= 100 ? 6 : c >= 10 ? 5 : 4; }

// Writes "&#N;" (N in decimal, as "%d" writes it) for the lead byte `c`;
// returns the end of what was written.
inline char* WriteHalfCharacterReference(uint8_t c, char* out) {
  *out++ = '&';
  *out++ = '#';
  if (c >= 100) *out++ = static_cast<char>('0' + c / 100);
  if (c >= 10) *out++ = static_cast<char>('0' + c / 10 % 10);
  *out++ = static_cast<char>('0' + c % 10);
  *out++ = ';';
  return out;
}

}  // namespace kivxml
