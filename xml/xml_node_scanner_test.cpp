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

}  // namespace
