#include "xml/xml_attribute.h"

#include <bit>

#include "xml/xml_chars.h"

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
  // The same walk over the tokens as ListXmlAttributes.
  Tokens tokens(t, n, cls, start + 1);
  tokens.Next(false);  // the tag name
  bool afterEquals = false;
  bool namePending = false;  // the previous token was a name
  for (;;) {
    const Token tok = tokens.Next(afterEquals);
    if (tok.kind == kNoToken || tok.kind == kClose) {
      settle(nameStart, nameEnd);
      return;
    }
    if (namePending && tok.kind == kEquals) {
      const Token value = tokens.Next(true);
      if (pending != 0) {
        settle(value.contentStart, value.contentEnd);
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
    namePending = tok.kind == kName;
    if (namePending) {
      const uint8_t* p = t + tok.start;
      const uint32_t len = tok.end - tok.start;
      for (uint32_t m = missing; m != 0; m &= m - 1) {
        const int k = std::countr_zero(m);
        if (kivxml::NameMatches(p, len, reinterpret_cast<const uint8_t*>(names[k].data()),
                                names[k].size())) {
          pending |= 1u << k;
        }
      }
      missing &= ~pending;
      nameStart = tok.start;
      nameEnd = tok.end;
    }
    afterEquals = tok.kind == kEquals;
  }
}
