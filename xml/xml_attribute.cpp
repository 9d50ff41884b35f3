#include "xml/xml_attribute.h"

#include <bit>

#include "xml/xml_chars.h"
#include "xml/xml_element.h"

namespace {

using kivxml::IsSpace;

enum TokenKind { kName, kQuoted, kValue, kEquals, kClose, kNoToken };

struct Token {
  TokenKind kind;
  uint32_t start, end;                // the token's bytes
  uint32_t contentStart, contentEnd;  // quoted: between the quotes
};

class Tokens {
 public:
  Tokens(const uint8_t* t, uint32_t n, const uint16_t* cls, uint32_t i)
      : t_(t), n_(n), cls_(cls), i_(i) {}

  // `value`: the token follows an '=' token (an unquoted value may hold '=',
  // '/' and '?').
  Token Next(bool value) {
    while (i_ < n_ && IsSpace(t_[i_])) ++i_;
    Token tok{kNoToken, i_, i_, i_, i_};
    if (i_ >= n_) return tok;
    const uint8_t c = t_[i_];
    uint32_t j = i_;
    if (c == '"' || c == '\'') {
      j = kivxml::SkipTo(c == '"' ? kivxml::kStopDoubleQuote : kivxml::kStopSingleQuote, cls_, t_,
                         n_, i_ + 1);
      tok.kind = kQuoted;
      tok.contentStart = i_ + 1;
      tok.contentEnd = j;
      if (j < n_) ++j;
    } else if (value) {
      j = kivxml::SkipTo(kivxml::kStopValue, cls_, t_, n_, i_);
      tok.kind = kValue;
    } else {
      j = kivxml::SkipTo(kivxml::kStopToken, cls_, t_, n_, i_);
      tok.kind = kName;
      if (j == i_) {
        j = i_ + 1;
        tok.kind = c == '=' ? kEquals : kClose;
      }
    }
    if (tok.kind != kQuoted) {
      tok.contentStart = i_;
      tok.contentEnd = j;
    }
    tok.end = j;
    i_ = j;
    return tok;
  }

 private:
  const uint8_t* t_;
  uint32_t n_;
  const uint16_t* cls_;
  uint32_t i_;
};

// The first byte, then kivxml::NameMatches with the lengths compared first:
// the given name (not empty) must be as long as the name token of `len`
// bytes, or longer and go on with one of " =/[]" right after it.
inline bool PlainNameMatches(const uint8_t* p, uint32_t len, std::string_view given) {
  if (static_cast<uint8_t>(given[0]) != p[0]) return false;
  if (given.size() != len) {
    if (given.size() < len) return false;
    const char c = given[len];
    if (c != ' ' && c != '=' && c != '/' && c != '[' && c != ']') return false;
  }
  for (uint32_t k = 1; k < len; ++k) {
    if (static_cast<uint8_t>(given[k]) != p[k]) return false;
  }
  return true;
}

}  // namespace

XmlAttributeLookup FindXmlAttribute(const uint8_t* t, uint32_t n, const uint8_t* lead,
                                    uint32_t start, const char* name, size_t nameLength) {
  XmlAttributeLookup r;
  Tokens tokens(t, n, kivxml::XmlCharClasses(lead), start + 1);
  Token tok = tokens.Next(false);  // the tag name
  r.insertAt = tok.end;
  bool afterEquals = false;
  for (;;) {
    tok = tokens.Next(afterEquals);
    if (r.found) {
      if (tok.kind == kEquals) {
        const Token value = tokens.Next(true);
        r.hasValue = true;
        r.valueStart = value.contentStart;
        r.valueEnd = value.contentEnd;
        r.tokenStart = value.start;
        r.tokenEnd = value.end;
      }
      return r;
    }
    if (tok.kind == kNoToken) return r;
    if (tok.kind == kClose) {
      r.closed = true;
      return r;
    }
    if (tok.kind == kName &&
        kivxml::NameMatches(t + tok.start, tok.end - tok.start,
                            reinterpret_cast<const uint8_t*>(name), nameLength)) {
      r.found = true;
      r.nameStart = tok.start;
      r.nameEnd = tok.end;
    }
    afterEquals = tok.kind == kEquals;
    r.insertAt = tok.end;
  }
}

void ListXmlAttributes(const uint8_t* t, uint32_t n, const uint16_t* cls, uint32_t start,
                       XmlAttributeList* out) {
  out->entries.clear();
  out->closed = false;
  out->lastIsEmptyValue = false;
  Tokens tokens(t, n, cls, start + 1);
  Token tok = tokens.Next(false);  // the tag name
  out->insertAt = tok.end;
  bool afterEquals = false;
  bool namePending = false;  // the previous token was a name
  for (;;) {
    tok = tokens.Next(afterEquals);
    if (tok.kind == kNoToken) return;
    if (tok.kind == kClose) {
      out->closed = true;
      return;
    }
    if (namePending && tok.kind == kEquals) {
      const Token value = tokens.Next(true);
      XmlAttributeEntry& e = out->entries.back();
      e.hasValue = true;
      e.tokenStart = value.start;
      e.tokenEnd = value.end;
      e.valueStart = value.contentStart;
      e.valueEnd = value.contentEnd;
      out->insertAt = value.end;
      out->lastIsEmptyValue = value.kind == kValue && value.start == value.end;
      namePending = false;
      afterEquals = false;
      continue;
    }
    namePending = tok.kind == kName;
    if (namePending) out->entries.push_back({tok.start, tok.end, 0, 0, 0, 0, false});
    afterEquals = tok.kind == kEquals;
    out->insertAt = tok.end;
    out->lastIsEmptyValue = tok.kind == kValue && tok.start == tok.end;
  }
}

const XmlAttributeEntry* XmlAttributeList::Find(const uint8_t* t, const char* name,
                                                size_t nameLength) const {
  const auto* given = reinterpret_cast<const uint8_t*>(name);
  for (const XmlAttributeEntry& e : entries) {
    if (kivxml::NameMatches(t + e.nameStart, e.nameEnd - e.nameStart, given, nameLength)) {
      return &e;
    }
  }
  return nullptr;
}

void FindXmlAttributes(const uint8_t* t, uint32_t n, const uint16_t* cls, uint32_t start,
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
    *close = kivxml::FindQuote(t[i], cls, t, n, i + 1);
    i = *close < n ? *close + 1 : n;
  };
  uint32_t close;
  skipSpace();  // the tag name, passed over
  if (i >= n) return;
  if (t[i] == '"' || t[i] == '\'') {
    quoted(&close);
  } else {
    const uint32_t j = kivxml::SkipTo(kivxml::kStopToken, cls, t, n, i);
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
      i = kivxml::SkipTo(kivxml::kStopValue, cls, t, n, i);
      kind = kValue;
    } else {
      const uint32_t j = kivxml::SkipTo(kivxml::kStopToken, cls, t, n, i);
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
          i = kivxml::SkipTo(kivxml::kStopValue, cls, t, n, i);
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
        if (PlainNameMatches(p, len, names[k])) pending |= 1u << k;
      }
      missing &= ~pending;
      nameStart = tokStart;
      nameEnd = i;
    }
    afterEquals = kind == kEquals;
  }
  settle(nameStart, nameEnd);
}

void FindPlainXmlAttributes(const uint8_t* t, uint32_t n, const uint16_t* cls, uint32_t start,
                            const std::string_view* names, size_t count, XmlValueSpan* out,
                            uint32_t valueEnds) {
  // The tag name as the tokens read it; a start tag's first character never
  // ends a token, and the plain form holds no other '=' or '?' than these.
  uint32_t i = kivxml::SkipTo(kivxml::kStopToken, cls, t, n, start + 1);
  if (i >= n || t[i] == '=' || t[i] == '?') {
    FindXmlAttributes(t, n, cls, start, names, count, out);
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
    const uint32_t e = kivxml::FindByte('=', t, n, i);
    if (e + 1 >= n) return;
    // The scan's closing quote, kept while there is one (and it is that
    // value's quote); else looked for.
    constexpr uint32_t kMask = (1u << XmlElement::kValueEndBits) - 1;
    const uint32_t kept = start + (valueEnds & kMask);
    valueEnds >>= XmlElement::kValueEndBits;
    const uint32_t close = kept > e + 1 && kept < n && t[kept] == t[e + 1]
                               ? kept
                               : kivxml::FindQuote(t[e + 1], cls, t, n, e + 2);
    const uint8_t* p = t + i;
    const uint32_t len = e - i;
    for (uint32_t m = missing; m != 0; m &= m - 1) {
      const int k = std::countr_zero(m);
      if (PlainNameMatches(p, len, names[k])) {
        out[k] = {e + 2, close, true};
        missing &= ~(1u << k);
      }
    }
    i = close + 1;
  }
}
