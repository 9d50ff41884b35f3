// The node scanner: kinds, codes, extents and the errors it reports.
#include "xml/xml_node_scanner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/codepage.h"

namespace {

struct NodeCase {
  const char* text;
  uint32_t pos;
  int kind;
  uint32_t length;
  const char* message;  // error nodes
};

TEST(XmlNodeScannerTest, KindCodes) {
  EXPECT_EQ(kXmlEndTag, 0);
  EXPECT_EQ(kXmlStartTag, 1);
  EXPECT_EQ(kXmlText, 2);
  EXPECT_EQ(kXmlWhitespace, 4);
  EXPECT_EQ(kXmlCData, 8);
  EXPECT_EQ(kXmlProcessingInstruction, 16);
  EXPECT_EQ(kXmlComment, 32);
  EXPECT_EQ(kXmlDeclaration, 64);
  EXPECT_EQ(kXmlError, -1);
  EXPECT_EQ(kXmlEndOfText, -2);
}

TEST(XmlNodeScannerTest, Nodes) {
  const NodeCase cases[] = {
      {" \t\r\n<a/>", 0, kXmlWhitespace, 4, ""},
      {"  ", 0, kXmlWhitespace, 2, ""},
      {"  x y<", 0, kXmlText, 5, ""},
      {"abc", 0, kXmlText, 3, ""},
      {"a>b>", 0, kXmlText, 2, ""},
      {">b>c", 0, kXmlText, 3, ""},     // the '>' that starts the text does not end it
      {"  >b>", 0, kXmlText, 5, ""},    // nor the one that turns white space into text
      {"\x81>x<", 0, kXmlText, 3, ""},  // a second byte '>' ends nothing
      {"<a b='1'>", 0, kXmlStartTag, 9, ""},
      {"</a >x", 0, kXmlEndTag, 5, ""},
      {"<?x?>", 0, kXmlProcessingInstruction, 5, ""},
      {"<?>", 0, kXmlError, 3, "Processing instruction at offset 0 unterminated"},
      {" <?>", 1, kXmlProcessingInstruction, 3, ""},
      {"<!-->", 0, kXmlComment, 5, ""},
      {"  <!-->", 2, kXmlComment, 5, ""},
      {"<!-- a -- b -->", 0, kXmlComment, 15, ""},
      {"<![CDATA[x]]>", 0, kXmlCData, 13, ""},
      {"<![Cx]]>", 0, kXmlCData, 8, ""},
      {"<!DOCTYPE a [<!ENTITY x '>'><!-- > --><?p >?>]>", 0, kXmlDeclaration, 47, ""},
      {"<!DOCTYPE a \"x>\">", 0, kXmlDeclaration, 15, ""},  // quotes are plain here
      {"<!ELEMENT a '>' \">\">", 0, kXmlDeclaration, 20, ""},
      {"<!ATTLIST a>", 0, kXmlDeclaration, 12, ""},
      {"<!NOTATION a>", 0, kXmlDeclaration, 13, ""},
      {"<!x>", 0, kXmlError, 4, "Incorrect ! tag at offset 0"},
      {"<!-x>", 0, kXmlError, 5, "Incorrect comment tag at offset 0"},
      {"<![x>", 0, kXmlError, 5, "Incorrect tag at offset 0"},
      {"<1 x='>'>", 0, kXmlError, 9, "Incorrect tag name character at offset 0"},
      {"<1 x<y>", 0, kXmlError, 4, "Incorrect tag name character at offset 0"},
      {"<<a/>", 0, kXmlError, 1, "Incorrect tag name character at offset 0"},
      {"<1", 0, kXmlError, 2, "tag at offset 0 unterminated"},
      {"<", 0, kXmlError, 1, "tag at offset 0 unterminated"},
      {"<!", 0, kXmlError, 2, "tag at offset 0 unterminated"},
      {"<a", 0, kXmlError, 2, "Element tag at offset 0 unterminated"},
      {"</a", 0, kXmlError, 3, "Element end tag at offset 0 unterminated"},
      {"<![CDATA[", 0, kXmlError, 9, "CDATA Section at offset 0 unterminated"},
      {"<!DOCTYPE", 0, kXmlError, 9, "Doctype at offset 0 unterminated"},
      {"<!ENTITY '>", 0, kXmlError, 11, "Doctype at offset 0 unterminated"},
      {"", 0, kXmlEndOfText, 0, ""},
      {"<a/>", 4, kXmlEndOfText, 0, ""},
  };
  const uint8_t* lead = plat::LeadByteTable(936);
  for (const NodeCase& c : cases) {
    XmlNode node;
    ScanXmlNode(reinterpret_cast<const uint8_t*>(c.text),
                static_cast<uint32_t>(std::strlen(c.text)), lead, c.pos, &node);
    EXPECT_EQ(node.kind, c.kind) << c.text;
    EXPECT_EQ(node.offset, c.pos) << c.text;
    EXPECT_EQ(node.length, c.length) << c.text;
    EXPECT_EQ(node.ErrorMessage(), c.message) << c.text;
  }
}

TEST(XmlNodeScannerTest, TagNamesAndEmptyTags) {
  struct {
    const char* text;
    const char* name;
    bool empty;
  } cases[] = {
      {"<a/>", "a", true},           {"<a />", "a", true},
      {"<a x=\"1\"/>", "a", true},   {"<a x=1/>", "a", false},
      {"<a x='/>'>", "a", false},    {"<a//>", "a", false},
      {"<ab\tc='1'>", "ab", false},  {"<\x95\x5c/>", "\x95\x5c", true},
      {"<a\x81/>", "a\x81/", false},  // 0x81 0x2F is one character
      {"</name  >", "name", false},
  };
  const uint8_t* lead = plat::LeadByteTable(936);
  for (const auto& c : cases) {
    XmlNode node;
    ScanXmlNode(reinterpret_cast<const uint8_t*>(c.text),
                static_cast<uint32_t>(std::strlen(c.text)), lead, 0, &node);
    EXPECT_EQ(std::string(c.text + node.nameOffset, node.nameLength), c.name) << c.text;
    EXPECT_EQ(node.empty, c.empty) << c.text;
  }
}

// A start tag read character by character as the rules say it ends: the
// first '>' outside a quoted value, where a quote opens a value only after
// '=' and optional white space, and the tag is empty when a '/' that follows
// the name, white space or a quote stands right before its '>'. Returns the
// length, 0 when the text ends inside the tag.
uint32_t ReferenceStartTag(const std::string& s, const uint8_t* lead, bool* empty) {
  const auto* t = reinterpret_cast<const uint8_t*>(s.data());
  const uint32_t n = static_cast<uint32_t>(s.size());
  auto next = [&](uint32_t i) { return lead[t[i]] && i + 1 < n ? i + 2 : i + 1; };
  auto space = [](uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  uint32_t i = 1;
  while (i < n && !space(t[i]) && t[i] != '/' && t[i] != '>') i = next(i);
  const uint32_t nameEnd = i;
  bool afterEquals = false, prevSpaceOrQuote = false, slash = false;
  while (i < n) {
    const uint8_t b = t[i];
    if (b == '>') {
      *empty = slash;
      return i + 1;
    }
    if ((b == '"' || b == '\'') && afterEquals) {
      uint32_t j = i + 1;
      while (j < n && t[j] != b) j = next(j);
      if (j >= n) return 0;
      i = j + 1;
      afterEquals = false;
      prevSpaceOrQuote = true;
      slash = false;
      continue;
    }
    slash = b == '/' && (i == nameEnd || prevSpaceOrQuote);
    prevSpaceOrQuote = space(b) || b == '"' || b == '\'';
    if (b == '=') {
      afterEquals = true;
    } else if (!space(b)) {
      afterEquals = false;
    }
    i = next(i);
  }
  return 0;
}

// Random start tags, plain ones (name="value" in a row) and broken ones, GBK
// characters whose second byte is a quote, '/' or '>' included: the scanner
// ends each where the character-by-character reading does.
TEST(XmlNodeScannerTest, StartTagsEndAsReadByCharacter) {
  const char* pieces[] = {" ",     "\t",    "\r\n",     "x",      "ab",
                          "=",     "\"",    "'",        "/",      ">",
                          "/>",    "\x81",  "\xd6\xd0", "\x81\"", "\x81'",
                          "\x81>", "\x81/", " x=\"1\"", " y='2'", " n=\"\xd6\xd0\x81\"\"",
                          "=\"",   " z=v",  "?",        "<",      "\x81\x81\""};
  const uint8_t* lead = plat::LeadByteTable(936);
  uint32_t seed = 99;
  auto rnd = [&seed](uint32_t m) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % m;
  };
  for (int round = 0; round < 40000; ++round) {
    std::string tag = rnd(2) ? "<a" : "<pro";
    const uint32_t count = rnd(9);
    for (uint32_t k = 0; k < count; ++k) tag += pieces[rnd(std::size(pieces))];
    if (rnd(3) != 0) tag += rnd(2) ? "/>" : ">";
    if (rnd(4) == 0) tag += "<b/>";
    bool empty = false;
    const uint32_t length = ReferenceStartTag(tag, lead, &empty);
    XmlNode node;
    ScanXmlNode(reinterpret_cast<const uint8_t*>(tag.data()), static_cast<uint32_t>(tag.size()),
                lead, 0, &node);
    SCOPED_TRACE(tag);
    if (length == 0) {
      EXPECT_EQ(node.kind, kXmlError);
      EXPECT_EQ(node.length, tag.size());
    } else {
      ASSERT_EQ(node.kind, kXmlStartTag);
      EXPECT_EQ(node.length, length);
      EXPECT_EQ(node.empty, empty);
    }
  }
}

}  // namespace
