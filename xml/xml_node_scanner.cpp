#include "xml/xml_node_scanner.h"

#include <cstring>

#include "platform/crt.h"
#include "xml/xml_chars.h"
#include "xml/xml_element.h"

namespace {

using kivxml::IsSpace;

constexpr char kIncorrect[] = "Incorrect %s at offset %d";
constexpr char kUnterminated[] = "%s at offset %d unterminated";
constexpr char kTooLong[] = "%s at offset %d too long";
constexpr uint32_t kNone = UINT32_MAX;  // no end found before the end of the text

using kivxml::XmlStopSet;

bool StartsStartTag(uint8_t c) {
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
    return kivxml::SkipTo(stop, cls_, t_, n_, i);
  }
  uint32_t Greater(uint32_t i) const { return kivxml::SkipToGreater(cls_, t_, n_, i); }
  // Offset of the quote that closes a value opened by `quote` at `i` - 1.
  uint32_t QuoteEnd(uint8_t quote, uint32_t i) const {
    return kivxml::FindQuote(quote, cls_, t_, n_, i);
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
    i = kivxml::SkipToText(cls_, t_, n_, i);
    return i < n_ && t_[i] == '>' ? i + 1 : i;
  }

  // The first '>' from `from` whose preceding bytes are `rest` (the closing
  // delimiter without its '>'; `total` is the delimiter's full length).
  uint32_t CloseAfter(uint32_t from, const char* rest, uint32_t total) const {
    const uint32_t before = total - 1;
    for (uint32_t i = Greater(from); i < n_; i = Greater(i + 1)) {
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
      constexpr uint16_t kNotName =
          kivxml::kStopTagSpecial | kivxml::kStopToken | kivxml::kLeadByte;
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
    i = Greater(i);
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

}  // namespace

std::string XmlNode::ErrorMessage() const {
  if (errorFormat == nullptr) return std::string();
  return plat::FormatString(errorFormat, errorWord, static_cast<int>(offset));
}

void ScanXmlNode(const uint8_t* t, uint32_t n, const uint8_t* lead, uint32_t pos, XmlNode* node) {
  Scanner(t, n, kivxml::XmlCharClasses(lead)).Node(pos, node);
}

void ScanXmlNode(const uint8_t* t, uint32_t n, const uint16_t* cls, uint32_t pos, XmlNode* node) {
  Scanner(t, n, cls).Node(pos, node);
}
