#include "xml/xml_attribute.h"

#include "xml/xml_chars.h"

namespace {

using kivxml::IsSpace;

constexpr kivxml::XmlByteSet kNameEnd = kivxml::MakeByteSet("= \t\n\r>/?");
constexpr kivxml::XmlByteSet kValueEnd = kivxml::MakeByteSet(" \t\n\r>");
constexpr kivxml::XmlByteSet kDoubleQuote = kivxml::MakeByteSet("\"");
constexpr kivxml::XmlByteSet kSingleQuote = kivxml::MakeByteSet("'");

enum TokenKind { kName, kQuoted, kValue, kEquals, kClose, kNoToken };

struct Token {
  TokenKind kind;
  uint32_t start, end;                // the token's bytes
  uint32_t contentStart, contentEnd;  // quoted: between the quotes
};

class Tokens {
 public:
  Tokens(const uint8_t* t, uint32_t n, const uint8_t* lead, uint32_t i)
      : t_(t), n_(n), lead_(lead), i_(i) {}

  // `value`: the token follows an '=' token (an unquoted value may hold '=',
  // '/' and '?').
  Token Next(bool value) {
    while (i_ < n_ && IsSpace(t_[i_])) ++i_;
    Token tok{kNoToken, i_, i_, i_, i_};
    if (i_ >= n_) return tok;
    const uint8_t c = t_[i_];
    uint32_t j = i_;
    if (c == '"' || c == '\'') {
      j = kivxml::SkipTo(c == '"' ? kDoubleQuote : kSingleQuote, lead_, t_, n_, i_ + 1);
      tok.kind = kQuoted;
      tok.contentStart = i_ + 1;
      tok.contentEnd = j;
      if (j < n_) ++j;
    } else if (value) {
      j = kivxml::SkipTo(kValueEnd, lead_, t_, n_, i_);
      tok.kind = kValue;
    } else {
      j = kivxml::SkipTo(kNameEnd, lead_, t_, n_, i_);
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

  void Rewind(uint32_t i) { i_ = i; }

 private:
  const uint8_t* t_;
  uint32_t n_;
  const uint8_t* lead_;
  uint32_t i_;
};

}  // namespace

XmlAttributeLookup FindXmlAttribute(const uint8_t* t, uint32_t n, const uint8_t* lead,
                                    uint32_t start, const char* name, size_t nameLength) {
  XmlAttributeLookup r;
  Tokens tokens(t, n, lead, start + 1);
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

void ListXmlAttributes(const uint8_t* t, uint32_t n, const uint8_t* lead, uint32_t start,
                       std::vector<XmlAttributeEntry>* out) {
  out->clear();
  Tokens tokens(t, n, lead, start + 1);
  tokens.Next(false);  // the tag name
  bool afterEquals = false;
  for (;;) {
    Token tok = tokens.Next(afterEquals);
    afterEquals = false;
    if (tok.kind != kName) {
      if (tok.kind == kNoToken || tok.kind == kClose) return;
      afterEquals = tok.kind == kEquals;
      continue;
    }
    XmlAttributeEntry e{tok.start, tok.end, 0, 0, false};
    const Token next = tokens.Next(false);
    if (next.kind == kEquals) {
      const Token value = tokens.Next(true);
      e.hasValue = true;
      e.valueStart = value.contentStart;
      e.valueEnd = value.contentEnd;
      out->push_back(e);
      continue;
    }
    out->push_back(e);
    // The token after a name without a value is read again as any other.
    if (next.kind == kNoToken || next.kind == kClose) return;
    if (next.kind == kName) {
      tokens.Rewind(next.start);
    }
  }
}
