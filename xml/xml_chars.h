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

// The 256 classes for a lead-byte table of plat::LeadByteTable, followed by
// a description of the lead bytes for the block searches below: entry
// kLeadRangeCount holds how many ranges of consecutive byte values they form
// (0, 1 or 2; kManyLeadRanges for more, or when a byte below 0x80 is one, so
// that the searches may take those for characters of their own), the next
// two entries the ranges (first byte low, last minus first high), and from
// entry kLeadRangeVectors four blocks of 16 bytes repeat the first byte of
// range 0, its last minus its first, and the same for range 1 (read
// unaligned: a thread's own table need not be aligned).
inline constexpr size_t kLeadRangeCount = 256;
inline constexpr uint16_t kManyLeadRanges = 3;
inline constexpr size_t kLeadRangeVectors = 264;
inline constexpr size_t kClassEntries = kLeadRangeVectors + 4 * 8;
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

// Offset of the first character from `i` (where a character starts) whose
// byte `want(block)` marks, or `n`: what SkipTo gives for a stop set of ASCII
// bytes. `want` maps 16 bytes to a bit mask of the wanted ones; `scalar(i)`
// is the byte-wise search, used for the last bytes, for code pages whose lead
// bytes form more than two ranges and in builds without SSE2. Each block
// starts where a character starts: a lead byte before the wanted byte pairs
// with the byte after it, so a wanted byte is a character of its own exactly
// when the run of lead bytes right before it within the block is even, and a
// block that ends in an odd run is followed by a second byte.
template <typename Want, typename Scalar>
inline uint32_t FindCharacter(const uint16_t* cls, const uint8_t* t, uint32_t n, uint32_t i,
                              Want want, Scalar scalar) {
#if defined(__SSE2__)
  const uint16_t ranges = cls[kLeadRangeCount];
  if (ranges != kManyLeadRanges) {
    // A lead byte b of a range: b - first <= last - first, unsigned.
    const auto* vectors = reinterpret_cast<const __m128i*>(cls + kLeadRangeVectors);
    const __m128i first0 = _mm_loadu_si128(vectors);
    const __m128i span0 = _mm_loadu_si128(vectors + 1);
    const __m128i first1 = _mm_loadu_si128(vectors + 2);
    const __m128i span1 = _mm_loadu_si128(vectors + 3);
    auto inRange = [](__m128i v, __m128i first, __m128i span) {
      const __m128i x = _mm_sub_epi8(v, first);
      return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(x, span), x)));
    };
    while (i < n && n - i >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
      unsigned hits = want(v);
      // Lead bytes are all 0x80 and above: a block without such bytes is
      // single-byte characters only.
      if (_mm_movemask_epi8(v) == 0) {
        if (hits != 0) return i + static_cast<uint32_t>(std::countr_zero(hits));
        i += 16;
        continue;
      }
      unsigned lead = 0;
      if (ranges != 0) {
        lead = inRange(v, first0, span0);
        if (ranges == 2) lead |= inRange(v, first1, span1);
      }
      for (; hits != 0; hits &= hits - 1) {
        const unsigned k = static_cast<unsigned>(std::countr_zero(hits));
        // The bytes before k that are not lead bytes; the run ends at k.
        const unsigned others = ~lead & ((1u << k) - 1);
        const unsigned run = others == 0 ? k : k - 1 - (31 - std::countl_zero(others));
        if ((run & 1) == 0) return i + k;
      }
      const unsigned others = ~lead & 0xFFFFu;
      const unsigned run = others == 0 ? 16 : 15 - (31 - std::countl_zero(others));
      i += 16 + (run & 1);
    }
    if (i >= n) return n;
  }
#else
  (void)cls;
  (void)t;
  (void)n;
  (void)want;
#endif
  return scalar(i);
}

#if defined(__SSE2__)
inline __m128i Bytes16(uint8_t b) { return _mm_set1_epi8(static_cast<char>(b)); }
inline unsigned Equal16(__m128i v, uint8_t b) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, Bytes16(b))));
}
#endif

// Offset of the first `quote` byte from `i` (where a character starts) that
// is a character of its own, found by FindByte: such a byte is a second byte
// exactly when an odd run of lead bytes ends right before it (the byte before
// the run, or `i`, is followed by the start of a character, and the lead
// bytes pair up from there). For any table and build.
inline uint32_t FindQuoteByLookBack(uint8_t quote, const uint16_t* cls, const uint8_t* t,
                                    uint32_t n, uint32_t i) {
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

// Offset of the first `quote` byte from `i` that is a character of its own
// (not the second byte of a double-byte character), or `n`: what SkipTo
// gives for the stop set of that quote alone. `i` is where a character
// starts.
inline uint32_t FindQuote(uint8_t quote, const uint16_t* cls, const uint8_t* t, uint32_t n,
                          uint32_t i) {
  return FindCharacter(
      cls, t, n, i,
      [quote](auto v) {
#if defined(__SSE2__)
        return quote == '"' ? Equal16(v, '"') : Equal16(v, '\'');
#else
        return 0u;
#endif
      },
      [&](uint32_t from) { return FindQuoteByLookBack(quote, cls, t, n, from); });
}

// SkipTo for the stop sets of '<' and '>' (kStopText) and of '>' alone
// (kStopGreater), a block at a time.
inline uint32_t SkipToText(const uint16_t* cls, const uint8_t* t, uint32_t n, uint32_t i) {
  return FindCharacter(
      cls, t, n, i,
      [](auto v) {
#if defined(__SSE2__)
        return Equal16(v, '<') | Equal16(v, '>');
#else
        return 0u;
#endif
      },
      [&](uint32_t from) { return SkipTo(kStopText, cls, t, n, from); });
}
inline uint32_t SkipToGreater(const uint16_t* cls, const uint8_t* t, uint32_t n, uint32_t i) {
  return FindCharacter(
      cls, t, n, i,
      [](auto v) {
#if defined(__SSE2__)
        return Equal16(v, '>');
#else
        return 0u;
#endif
      },
      [&](uint32_t from) { return SkipTo(kStopGreater, cls, t, n, from); });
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
