// Character tests shared by the scanner and the readers. The text is in the
// process's ANSI code page: a lead byte and the byte after it are one
// character, so scanning steps with NextChar and never lands on a trail byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kivxml {

inline bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Offset of the character after the one at `i` (text of `n` bytes).
inline uint32_t NextChar(const uint8_t* lead, const uint8_t* t, uint32_t n, uint32_t i) {
  return (lead[t[i]] && i + 1 < n) ? i + 2 : i + 1;
}

// 256 flags: which bytes a scan stops at.
struct XmlByteSet {
  uint8_t has[256];
};

constexpr XmlByteSet MakeByteSet(const char* chars) {
  XmlByteSet set{};
  for (const char* p = chars; *p != '\0'; ++p) set.has[static_cast<uint8_t>(*p)] = 1;
  return set;
}

// Offset of the first character from `i` that is one of `stop` (stop bytes
// are single-byte characters), or `n`. Double-byte characters are passed
// over whole.
inline uint32_t SkipTo(const XmlByteSet& stop, const uint8_t* lead, const uint8_t* t, uint32_t n,
                       uint32_t i) {
  while (i < n) {
    const uint8_t c = t[i];
    if (stop.has[c]) return i;
    if (lead[c]) {
      if (i + 1 >= n) return n;
      i += 2;
    } else {
      ++i;
    }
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
