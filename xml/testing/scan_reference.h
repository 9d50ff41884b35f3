// The node scanner, the attribute readers and the value decoder as they were
// before the block scans, kept as they stood so that the differential tests
// (xml/xml_scan_differential_test.cpp) can compare the current ones with
// them on the test corpus and on generated texts. Not used by the library.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "xml/xml_attribute.h"
#include "xml/xml_chars.h"
#include "xml/xml_element.h"
#include "xml/xml_node_scanner.h"

namespace kivxml_reference {

using kivxml::IsSpace;

// Offset of the first character from `i` that is in `stop`, or `n`.
// Double-byte characters are passed over whole.
inline uint32_t SkipTo(kivxml::XmlStopSet stop, const uint16_t* cls, const uint8_t* t, uint32_t n,
                       uint32_t i) {
  while (i < n) {
    const uint16_t c = cls[t[i]];
    if (c == 0) {
      ++i;
    } else if (c & stop) {
      return i;
    } else if (c & kivxml::kLeadByte) {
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
    while (k > from && (cls[t[k - 1]] & kivxml::kLeadByte)) --k;
    if (((q - k) & 1) == 0) return q;
    i = q + 1;
  }
  return n;
}

namespace scan {

using kivxml::XmlStopSet;

using kivxml::IsSpace;

inline constexpr char kIncorrect[] = "Incorrect %s at offset %d";
inline constexpr char kUnterminated[] = "%s at offset %d unterminated";
inline constexpr char kTooLong[] = "%s at offset %d too long";
inline constexpr uint32_t kNone = UINT32_MAX;  // no end found before the end of the text

inline bool StartsStartTag(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x61;
}

class Scanner {
 public:
  Scanner(const uint8_t* t, uint32_t n, const uint16_t* cls) : t_(t), n_(n), cls_(cls) {}

  void Node(uint32_t pos, XmlNode* node) const {
    *node = XmlNode();
    node->offset = pos;
    if (pos >= n_) {
      node->kind = kXmlEndOfText;
      return;
    }
    const uint8_t c = t_[pos];
    if (IsSpace(c)) {
      uint32_t i = pos + 1;
      while (i < n_ && IsSpace(t_[i])) ++i;
      if (i >= n_ || t_[i] == '<') {
        Finish(node, kXmlWhitespace, i);
        return;
      }
      Finish(node, kXmlText, TextEnd(Next(i)));
      return;
    }
    if (c != '<') {
      Finish(node, kXmlText, TextEnd(Next(pos)));
      return;
    }
    Markup(pos, node);
  }

 private:
  uint32_t Next(uint32_t i) const {
    return (cls_[t_[i]] & kivxml::kLeadByte) && i + 1 < n_ ? i + 2 : i + 1;
  }
  uint32_t SkipTo(XmlStopSet stop, uint32_t i) const {
    return kivxml_reference::SkipTo(stop, cls_, t_, n_, i);
  }
  // Offset of the quote that closes a value opened by `quote` at `i` - 1.
  uint32_t QuoteEnd(uint8_t quote, uint32_t i) const {
    return kivxml_reference::FindQuote(quote, cls_, t_, n_, i);
  }

  void Finish(XmlNode* node, int kind, uint32_t end) const {
    node->kind = kind;
    node->length = end - node->offset;
  }

  // Marks the node an error that runs to the end of the text.
  void Unterminated(XmlNode* node, const char* word) const {
    node->kind = kXmlError;
    node->length = n_ - node->offset;
    node->errorFormat = kUnterminated;
    node->errorWord = word;
  }

  // Ends before the next '<' or with the first '>' (included).
  uint32_t TextEnd(uint32_t i) const {
    i = SkipTo(kivxml::kStopText, i);
    return i < n_ && t_[i] == '>' ? i + 1 : i;
  }

  // The first '>' from `from` whose preceding bytes are `rest` (the closing
  // delimiter without its '>'; `total` is the delimiter's full length).
  uint32_t CloseAfter(uint32_t from, const char* rest, uint32_t total) const {
    const uint32_t before = total - 1;
    for (uint32_t i = SkipTo(kivxml::kStopGreater, from); i < n_;
         i = SkipTo(kivxml::kStopGreater, i + 1)) {
      if (i > total && std::memcmp(t_ + i - before, rest, before) == 0) return i + 1;
    }
    return kNone;
  }

  // The common start tag, read in one go: attributes written name="value"
  // (or with single quotes), the names plain ASCII without '?', and the tag
  // closed by '>' or "/>". True with the end and emptiness that the general
  // reading below gives for such a tag; false (nothing decided) for anything
  // else.
  // *valueEnds gets the closing quotes of the first values, counted from
  // `tag` (the '<'), as XmlElement::ValueEnds() keeps them.
  bool PlainStartTagEnd(uint32_t tag, uint32_t i, uint32_t* end, bool* empty,
                        uint32_t* valueEnds) const {
    constexpr uint16_t kNotName = kivxml::kStopTagSpecial | kivxml::kStopToken | kivxml::kLeadByte;
    constexpr uint32_t kLimit = 1u << XmlElement::kValueEndBits;
    uint32_t kept = 0;
    *valueEnds = 0;
    for (;;) {
      while (i < n_ && IsSpace(t_[i])) ++i;
      if (i >= n_) return false;
      const uint8_t b = t_[i];
      if (b == '>') {
        *end = i + 1;
        *empty = false;
        return true;
      }
      if (b == '/') {
        // After the name, white space or a closing quote: "/>" makes it empty.
        if (i + 1 >= n_ || t_[i + 1] != '>') return false;
        *end = i + 2;
        *empty = true;
        return true;
      }
      uint32_t j = i;
      while (j < n_ && (cls_[t_[j]] & kNotName) == 0) ++j;
      if (j == i || j + 1 >= n_ || t_[j] != '=') return false;
      const uint8_t quote = t_[j + 1];
      if (quote != '"' && quote != '\'') return false;
      const uint32_t close = QuoteEnd(quote, j + 2);
      if (close >= n_) return false;
      if (kept < XmlElement::kKeptValueEnds && close - tag < kLimit) {
        *valueEnds |= (close - tag) << (XmlElement::kValueEndBits * kept++);
      } else {
        kept = XmlElement::kKeptValueEnds;  // the later ones are looked for when read
      }
      i = close + 1;
    }
  }

  // End of a start tag whose name ends at `i`: the first '>' outside a quoted
  // value. A quote opens a value only after '=' and optional white space.
  uint32_t StartTagEnd(uint32_t tag, uint32_t i, bool* empty, bool* plain,
                       uint32_t* valueEnds) const {
    uint32_t end;
    if (PlainStartTagEnd(tag, i, &end, empty, valueEnds)) {
      *plain = true;
      return end;
    }
    const uint32_t nameEnd = i;
    bool afterEquals = false;
    bool prevSpaceOrQuote = false;
    bool lastIsEmptySlash = false;
    while (i < n_) {
      const uint32_t j = SkipTo(kivxml::kStopTagSpecial, i);
      if (j != i) {
        // Ordinary characters: none of them is white space, '=', '/' or a quote.
        afterEquals = false;
        prevSpaceOrQuote = false;
        lastIsEmptySlash = false;
        i = j;
        if (i >= n_) break;
      }
      const uint8_t b = t_[i];
      if (b == '>') {
        *empty = lastIsEmptySlash;
        return i + 1;
      }
      if ((b == '"' || b == '\'') && afterEquals) {
        const uint32_t close = QuoteEnd(b, i + 1);
        if (close >= n_) return kNone;
        i = close + 1;
        afterEquals = false;
        prevSpaceOrQuote = true;
        lastIsEmptySlash = false;
        continue;
      }
      lastIsEmptySlash = b == '/' && (i == nameEnd || prevSpaceOrQuote);
      prevSpaceOrQuote = IsSpace(b) || b == '"' || b == '\'';
      if (b == '=') {
        afterEquals = true;
      } else if (!IsSpace(b)) {
        afterEquals = false;
      }
      i = Next(i);
    }
    return kNone;
  }

  // An error node goes on to the next '>' (included) or ends before the next
  // '<', following quoted values as a start tag does.
  uint32_t ErrorEnd(uint32_t i) const {
    bool afterEquals = false;
    while (i < n_) {
      const uint8_t b = t_[i];
      if (b == '>') return i + 1;
      if (b == '<') return i;
      if ((b == '"' || b == '\'') && afterEquals) {
        const uint32_t close = QuoteEnd(b, i + 1);
        if (close >= n_) return kNone;
        i = close + 1;
        afterEquals = false;
        continue;
      }
      if (b == '=') {
        afterEquals = true;
      } else if (!IsSpace(b)) {
        afterEquals = false;
      }
      i = Next(i);
    }
    return kNone;
  }

  // The first '>' outside single or double quotes.
  uint32_t DeclarationEnd(uint32_t i) const {
    uint8_t quote = 0;
    for (; i < n_; i = Next(i)) {
      const uint8_t b = t_[i];
      if (quote != 0) {
        if (b == quote) quote = 0;
      } else if (b == '"' || b == '\'') {
        quote = b;
      } else if (b == '>') {
        return i + 1;
      }
    }
    return kNone;
  }

  // A DOCTYPE ends at the first '>' of its own level; markup nested in it is
  // skipped whole. Nested DOCTYPEs are counted rather than recursed into.
  uint32_t DoctypeEnd(uint32_t i) const {
    uint32_t depth = 1;
    while (i < n_) {
      const uint8_t b = t_[i];
      if (b == '>') {
        if (--depth == 0) return i + 1;
        ++i;
        continue;
      }
      if (b != '<') {
        i = Next(i);
        continue;
      }
      if (i + 2 < n_ && t_[i + 1] == '!' && t_[i + 2] == 'D') {
        ++depth;
        i += 3;
        continue;
      }
      XmlNode inner;
      inner.offset = i;
      Markup(i, &inner);
      if (inner.kind == kXmlError && inner.errorFormat == kUnterminated) return kNone;
      i += inner.length;
    }
    return kNone;
  }

  void Error(XmlNode* node, const char* word) const {
    const uint32_t end = ErrorEnd(node->offset + 1);
    if (end == kNone) {
      Unterminated(node, "tag");
      return;
    }
    Finish(node, kXmlError, end);
    node->errorFormat = kIncorrect;
    node->errorWord = word;
  }

  void Markup(uint32_t pos, XmlNode* node) const {
    if (pos + 1 >= n_) return Unterminated(node, "tag");
    const uint8_t c1 = t_[pos + 1];
    if (c1 == '/') return EndTag(pos, node);
    if (c1 == '?') {
      const uint32_t end = CloseAfter(pos + 2, "?", 2);
      if (end == kNone) return Unterminated(node, "Processing instruction");
      return Finish(node, kXmlProcessingInstruction, end);
    }
    if (c1 == '!') return Bang(pos, node);
    if (StartsStartTag(c1)) return StartTag(pos, node);
    Error(node, "tag name character");
  }

  void Bang(uint32_t pos, XmlNode* node) const {
    if (pos + 2 >= n_) return Unterminated(node, "tag");
    const uint8_t c2 = t_[pos + 2];
    if (c2 == '-') {
      if (pos + 3 >= n_) return Unterminated(node, "tag");
      if (t_[pos + 3] != '-') return Error(node, "comment tag");
      const uint32_t end = CloseAfter(pos + 4, "--", 3);
      if (end == kNone) return Unterminated(node, "Comment");
      return Finish(node, kXmlComment, end);
    }
    if (c2 == '[') {
      if (pos + 3 >= n_) return Unterminated(node, "tag");
      if (t_[pos + 3] != 'C') return Error(node, "tag");
      const uint32_t end = CloseAfter(pos + 4, "]]", 3);
      if (end == kNone) return Unterminated(node, "CDATA Section");
      return Finish(node, kXmlCData, end);
    }
    if (c2 == 'D' || c2 == 'E' || c2 == 'A' || c2 == 'N') {
      const uint32_t end = c2 == 'D' ? DoctypeEnd(pos + 3) : DeclarationEnd(pos + 3);
      if (end == kNone) return Unterminated(node, "Doctype");
      return Finish(node, kXmlDeclaration, end);
    }
    Error(node, "! tag");
  }

  void EndTag(uint32_t pos, XmlNode* node) const {
    uint32_t i = SkipTo(kivxml::kStopTagName, pos + 2);
    node->nameOffset = pos + 2;
    node->nameLength = i - (pos + 2);
    i = SkipTo(kivxml::kStopGreater, i);
    if (i >= n_) return Unterminated(node, "Element end tag");
    Finish(node, kXmlEndTag, i + 1);
    if (node->length > XmlElement::kMaxEndTag) {
      node->kind = kXmlError;
      node->errorFormat = kTooLong;
      node->errorWord = "Element end tag";
    }
  }

  void StartTag(uint32_t pos, XmlNode* node) const {
    const uint32_t i = SkipTo(kivxml::kStopTagName, pos + 1);
    node->nameOffset = pos + 1;
    node->nameLength = i - (pos + 1);
    bool empty = false;
    bool plain = false;
    uint32_t valueEnds = 0;
    const uint32_t end = StartTagEnd(pos, i, &empty, &plain, &valueEnds);
    if (end == kNone) return Unterminated(node, "Element tag");
    Finish(node, kXmlStartTag, end);
    node->empty = empty;
    node->plain = plain;
    node->valueEnds = plain ? valueEnds : 0;
    if (node->length > XmlElement::kMaxStartTag) {
      node->kind = kXmlError;
      node->errorFormat = kTooLong;
      node->errorWord = "Element tag";
    }
  }

  const uint8_t* t_;
  uint32_t n_;
  const uint16_t* cls_;
};

}  // namespace scan

inline void ScanXmlNode(const uint8_t* t, uint32_t n, const uint16_t* cls, uint32_t pos,
                        XmlNode* node) {
  scan::Scanner(t, n, cls).Node(pos, node);
}

enum TokenKind { kName, kQuoted, kValue, kEquals, kClose, kNoToken };

inline void FindXmlAttributes(const uint8_t* t, uint32_t n, const uint16_t* cls, uint32_t start,
                              const std::string_view* names, size_t count, XmlValueSpan* out) {
  for (size_t k = 0; k < count; ++k) out[k] = XmlValueSpan();
  if (count == 0) return;
  uint32_t missing = count >= 32 ? ~0u : (1u << count) - 1;  // names not found yet
  for (size_t k = 0; k < count; ++k) {
    if (names[k].empty()) missing &= ~(1u << k);  // matches no name token
  }
  uint32_t pending = 0;  // the names that the last name token matched
  uint32_t nameStart = 0, nameEnd = 0;
  // The names the last name token matched take its value, or the name itself.
  auto settle = [&](uint32_t begin, uint32_t end) {
    for (uint32_t m = pending; m != 0; m &= m - 1) {
      XmlValueSpan& v = out[std::countr_zero(m)];
      v.begin = begin;
      v.end = end;
      v.found = true;
    }
    pending = 0;
  };

  // The tokens of ListXmlAttributes, read in line: white space skipped
  // before each; a quote opens a quoted token anywhere; after an '=' token an
  // unquoted value runs to white space or '>'; other tokens run to the first
  // of "= \t\n\r>/?" or are that one character.
  uint32_t i = start + 1;
  auto skipSpace = [&] {
    while (i < n && IsSpace(t[i])) ++i;
  };
  // A quoted token at i: its content [i + 1, close); i moves past it.
  auto quoted = [&](uint32_t* close) {
    *close = FindQuote(t[i], cls, t, n, i + 1);
    i = *close < n ? *close + 1 : n;
  };
  uint32_t close;
  skipSpace();  // the tag name, passed over
  if (i >= n) return;
  if (t[i] == '"' || t[i] == '\'') {
    quoted(&close);
  } else {
    const uint32_t j = SkipTo(kivxml::kStopToken, cls, t, n, i);
    i = j == i ? i + 1 : j;
  }
  bool afterEquals = false;
  bool namePending = false;  // the previous token was a name
  for (;;) {
    skipSpace();
    if (i >= n) break;
    const uint8_t c = t[i];
    const uint32_t tokStart = i;
    TokenKind kind;
    if (c == '"' || c == '\'') {
      quoted(&close);
      kind = kQuoted;
    } else if (afterEquals) {
      i = SkipTo(kivxml::kStopValue, cls, t, n, i);
      kind = kValue;
    } else {
      const uint32_t j = SkipTo(kivxml::kStopToken, cls, t, n, i);
      if (j != i) {
        i = j;
        kind = kName;
      } else {
        ++i;
        if (c != '=') break;  // '>', '/' or '?' ends the tag's tokens
        kind = kEquals;
      }
    }
    if (namePending && kind == kEquals) {
      // The value: the next token, quoted or not (empty at the end).
      skipSpace();
      uint32_t begin = i, end = i;
      if (i < n) {
        if (t[i] == '"' || t[i] == '\'') {
          begin = i + 1;
          quoted(&close);
          end = close;
        } else {
          i = SkipTo(kivxml::kStopValue, cls, t, n, i);
          end = i;
        }
      }
      if (pending != 0) {
        settle(begin, end);
        if (missing == 0) return;
      }
      namePending = false;
      afterEquals = false;
      continue;
    }
    if (pending != 0) {
      settle(nameStart, nameEnd);
      if (missing == 0) return;
    }
    namePending = kind == kName;
    if (namePending) {
      const uint8_t* p = t + tokStart;
      const uint32_t len = i - tokStart;
      for (uint32_t m = missing; m != 0; m &= m - 1) {
        const int k = std::countr_zero(m);
        const auto* given = reinterpret_cast<const uint8_t*>(names[k].data());
        if (given[0] == p[0] && kivxml::NameMatches(p, len, given, names[k].size())) {
          pending |= 1u << k;
        }
      }
      missing &= ~pending;
      nameStart = tokStart;
      nameEnd = i;
    }
    afterEquals = kind == kEquals;
  }
  settle(nameStart, nameEnd);
}

inline void FindPlainXmlAttributes(const uint8_t* t, uint32_t n, const uint16_t* cls,
                                   uint32_t start, const std::string_view* names, size_t count,
                                   XmlValueSpan* out, uint32_t valueEnds = 0) {
  // The tag name as the tokens read it; a start tag's first character never
  // ends a token, and the plain form holds no other '=' or '?' than these.
  uint32_t i = SkipTo(kivxml::kStopToken, cls, t, n, start + 1);
  if (i >= n || t[i] == '=' || t[i] == '?') {
    kivxml_reference::FindXmlAttributes(t, n, cls, start, names, count, out);
    return;
  }
  for (size_t k = 0; k < count; ++k) out[k] = XmlValueSpan();
  uint32_t missing = count >= 32 ? ~0u : (1u << count) - 1;
  for (size_t k = 0; k < count; ++k) {
    if (names[k].empty()) missing &= ~(1u << k);
  }
  while (missing != 0) {
    while (i < n && IsSpace(t[i])) ++i;
    if (i >= n || t[i] == '>' || t[i] == '/') return;
    // A name token, the '=' token, the quoted value.
    const uint32_t e = FindByte('=', t, n, i);
    if (e + 1 >= n) return;
    // The scan's closing quote, kept while there is one (and it is that
    // value's quote); else looked for.
    constexpr uint32_t kMask = (1u << XmlElement::kValueEndBits) - 1;
    const uint32_t kept = start + (valueEnds & kMask);
    valueEnds >>= XmlElement::kValueEndBits;
    const uint32_t close = kept > e + 1 && kept < n && t[kept] == t[e + 1]
                               ? kept
                               : FindQuote(t[e + 1], cls, t, n, e + 2);
    const uint8_t* p = t + i;
    const uint32_t len = e - i;
    for (uint32_t m = missing; m != 0; m &= m - 1) {
      const int k = std::countr_zero(m);
      const auto* given = reinterpret_cast<const uint8_t*>(names[k].data());
      if (given[0] == p[0] && kivxml::NameMatches(p, len, given, names[k].size())) {
        out[k] = {e + 2, close, true};
        missing &= ~(1u << k);
      }
    }
    i = close + 1;
  }
}

// A numeric reference at `p` (which starts with "&#"): the ';' must come
// within the 7 characters after the '&'. The number is read as far as it goes;
// with the runtime's default locale only 1 to 255 convert, to one byte.
inline bool NumericReference(const uint8_t* p, uint32_t left, uint8_t* byte, uint32_t* length) {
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

inline bool Named(const uint8_t* p, uint32_t left, const char* name, uint32_t len) {
  return left >= len && std::memcmp(p, name, len) == 0;
}

inline void DecodeXmlValue(const uint8_t* p, uint32_t len, const uint8_t* lead, std::string* out) {
  const void* amp = std::memchr(p, '&', len);
  if (amp == nullptr) {
    out->append(reinterpret_cast<const char*>(p), len);
    return;
  }
  // Step by characters from the start: the '&' found may be a second byte.
  uint32_t i = 0;
  while (i < len) {
    const uint8_t c = p[i];
    if (c != '&') {
      const uint32_t next = kivxml::NextChar(lead, p, len, i);
      out->append(reinterpret_cast<const char*>(p + i), next - i);
      i = next;
      continue;
    }
    const uint8_t* r = p + i;
    const uint32_t left = len - i;
    uint8_t byte;
    uint32_t refLength;
    if (left > 1 && r[1] == '#' && NumericReference(r, left, &byte, &refLength)) {
      out->push_back(static_cast<char>(byte));
      i += refLength;
    } else if (Named(r + 1, left - 1, "lt;", 3)) {
      out->push_back('<');
      i += 4;
    } else if (Named(r + 1, left - 1, "amp;", 4)) {
      out->push_back('&');
      i += 5;
    } else if (Named(r + 1, left - 1, "gt;", 3)) {
      out->push_back('>');
      i += 4;
    } else if (Named(r + 1, left - 1, "apos;", 5)) {
      out->push_back('\'');
      i += 6;
    } else if (Named(r + 1, left - 1, "quot;", 5)) {
      out->push_back('"');
      i += 6;
    } else {
      out->push_back('&');
      ++i;
    }
  }
}

}  // namespace kivxml_reference
