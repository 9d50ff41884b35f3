// Character tests shared by the scanner and the readers. The text is in the
// process's ANSI code page: a lead byte and the byte after it are one
// character, so scanning steps with NextChar and never lands on a trail byte.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kivxml {

inline bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Offset of the character after the one at `i` (text of `n` bytes).
inline uint32_t NextChar(const uint8_t* lead, const uint8_t* t, uint32_t n, uint32_t i) {
  return (lead[t[i]] && i + 1 < n) ? i + 2 : i + 1;
}

// Byte classes for the scanning loops: one table lookup tells whether a
// byte is ordinary, a lead byte of the code page or a stop byte of one of the
// sets below (stop bytes are all ASCII, lead bytes all 0x80 and above).
using XmlStopSet = uint16_t;
inline constexpr uint16_t kLeadByte = 1u << 0;
inline constexpr XmlStopSet kStopTagName = 1u << 1;  // " \t\n\r/>": names as the parser reads them
inline constexpr XmlStopSet kStopText = 1u << 2;     // "<>"
inline constexpr XmlStopSet kStopGreater = 1u << 3;  // ">"
inline constexpr XmlStopSet kStopTagSpecial = 1u << 4;   // " \t\n\r=/>\"'"
inline constexpr XmlStopSet kStopDoubleQuote = 1u << 5;  // '"'
inline constexpr XmlStopSet kStopSingleQuote = 1u << 6;  // "'"
inline constexpr XmlStopSet kStopToken = 1u << 7;        // "= \t\n\r>/?": attribute tokens
inline constexpr XmlStopSet kStopValue = 1u << 8;        // " \t\n\r>": unquoted values
inline constexpr XmlStopSet kStopFinderName = 1u << 9;   // " \t\n\r<>=\\/?!": names for the finders
inline constexpr XmlStopSet kStopEscape = 1u << 10;      // "<&>"
inline constexpr XmlStopSet kStopEscapeAttr = 1u << 11;  // "<&>'\""

// The 256 classes for a lead-byte table of plat::LeadByteTable.
const uint16_t* XmlCharClasses(const uint8_t* lead);

// Offset of the first character from `i` that is in `stop`, or `n`.
// Double-byte characters are passed over whole.
inline uint32_t SkipTo(XmlStopSet stop, const uint16_t* cls, const uint8_t* t, uint32_t n,
                       uint32_t i) {
  while (i < n) {
    const uint16_t c = cls[t[i]];
    if (c == 0) {
      ++i;
    } else if (c & stop) {
      return i;
    } else if (c & kLeadByte) {
      if (i + 1 >= n) return n;
      i += 2;
    } else {
      ++i;
    }
  }
  return n;
}

// Offset of the first byte `b` from `i`, or `n`. The spans searched are mostly
// short (attribute values): the first 64 bytes are compared 16 at a time in
// line, the rest left to memchr. Builds without SSE2 go to memchr at once.
inline uint32_t FindByte(uint8_t b, const uint8_t* t, uint32_t n, uint32_t i) {
#if defined(__SSE2__)
  const __m128i want = _mm_set1_epi8(static_cast<char>(b));
  for (int k = 0; k < 4 && n - i >= 16; ++k, i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
    const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, want)));
    if (m != 0) return i + static_cast<uint32_t>(std::countr_zero(m));
  }
#endif
  if (i >= n) return n;
  const void* found = std::memchr(t + i, b, n - i);
  return found == nullptr ? n : static_cast<uint32_t>(static_cast<const uint8_t*>(found) - t);
}

// Offset of the first `quote` byte from `i` that is a character of its own
// (not the second byte of a double-byte character), or `n`: what SkipTo
// gives for the stop set of that quote alone. A quote byte found by FindByte is
// a second byte exactly when an odd run of lead bytes ends right before it:
// the byte before such a run (or `i`, where a character starts) is followed
// by the start of a character, and the lead bytes pair up from there.
inline uint32_t FindQuote(uint8_t quote, const uint16_t* cls, const uint8_t* t, uint32_t n,
                          uint32_t i) {
  const uint32_t from = i;
  while (i < n) {
    const uint32_t q = FindByte(quote, t, n, i);
    if (q >= n) return n;
    uint32_t k = q;
    while (k > from && (cls[t[k - 1]] & kLeadByte)) --k;
    if (((q - k) & 1) == 0) return q;
    i = q + 1;
  }
  return n;
}

// A name in the text (`name`, `nameLen` bytes) matches `given` (`givenLen`
// bytes) when `given` starts with it and ends there or goes on with one of
// " =/[]".
inline bool NameMatches(const uint8_t* name, uint32_t nameLen, const uint8_t* given,
                        size_t givenLen) {
  if (givenLen < nameLen) return false;
  for (uint32_t k = 0; k < nameLen; ++k) {
    if (name[k] != given[k]) return false;
  }
  if (givenLen == nameLen) return true;
  const uint8_t c = given[nameLen];
  return c == ' ' || c == '=' || c == '/' || c == '[' || c == ']';
}

}  // namespace kivxml
