// Reading several attributes in one pass: against the attribute list and its
// search (the readers' former way), and against the single readers.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codepage.h"
#include "platform/crt.h"
#include "platform/testing/temp_prefix.h"
#include "xml/xml_attribute.h"
#include "xml/xml_chars.h"
#include "xml/xml_doc.h"
#include "xml/xml_node_scanner.h"

namespace {

class XmlTagValuesTest : public ::testing::Test {
 protected:
  kivtest::TempPrefix prefix_{936};
};

// Random tags of pieces that the tokens treat specially, GBK lead bytes (also
// before quotes and delimiters) included; every reading of a set of names
// must give, per name, exactly the entry the list's search gives. The tokens
// are also cut short at random, as the document bounds them at the tag's end.
TEST_F(XmlTagValuesTest, OnePassAgreesWithAttributeList) {
  const char* pieces[] = {" ",  "\t", "x",    "y",      "xy",   "=",      "'",        "\"",
                          "/",  "?",  ">",    "1",      "-2",   "\x81",   "\xd6\xd0", "&amp;",
                          "x=", "x[", "x[0]", "=\"v\"", "='w'", "\x81\"", "\x81'",    "\x81>"};
  const std::string_view names[] = {"x", "y", "xy", "1", "x[0]", "x=", "x y", "", "v"};
  const uint16_t* cls = kivxml::XmlCharClasses(plat::LeadByteTable(936));
  std::mt19937 rng(15);
  for (int round = 0; round < 20000; ++round) {
    std::string tag = round % 3 == 0 ? "<a" : "<a ";
    const int count = 1 + static_cast<int>(rng() % 14);
    for (int k = 0; k < count; ++k) tag += pieces[rng() % std::size(pieces)];
    if (rng() % 4 != 0) tag += rng() % 2 ? "/>" : ">";
    const auto* t = reinterpret_cast<const uint8_t*>(tag.data());
    const uint32_t n = rng() % 5 == 0 ? static_cast<uint32_t>(rng() % (tag.size() + 1))
                                      : static_cast<uint32_t>(tag.size());
    XmlAttributeList list;
    ListXmlAttributes(t, n, cls, 0, &list);

    std::vector<std::string_view> asked;
    const size_t want = 1 + rng() % 7;
    for (size_t k = 0; k < want; ++k) asked.push_back(names[rng() % std::size(names)]);
    XmlValueSpan spans[kMaxXmlAttributeNames];
    FindXmlAttributes(t, n, cls, 0, asked.data(), asked.size(), spans);
    for (size_t k = 0; k < asked.size(); ++k) {
      const XmlAttributeEntry* e = list.Find(t, asked[k].data(), asked[k].size());
      SCOPED_TRACE(tag + " n=" + std::to_string(n) + " name=" + std::string(asked[k]));
      ASSERT_EQ(spans[k].found, e != nullptr);
      if (e == nullptr) continue;
      EXPECT_EQ(spans[k].begin, e->hasValue ? e->valueStart : e->nameStart);
      EXPECT_EQ(spans[k].end, e->hasValue ? e->valueEnd : e->nameEnd);
    }
  }
}

// Tags that the scanner finds plain are read by their form; the result must
// be the list's for every set of names. Plain and nearly plain tags are
// made: names with '?', '=' in the tag name, GBK values with quote-like
// second bytes, values holding '>' and '/', attributes without space.
TEST_F(XmlTagValuesTest, PlainTagsReadAsTheAttributeList) {
  const char* tagNames[] = {"pro", "a=b", "a?b", "\xd6\xd0", "a\"b", "x"};
  const char* attrs[] = {" x=\"1\"",
                         " y='2'",
                         " xy=\"\xd6\xd0\x81\"\"",
                         " x?=\"3\"",
                         "\tname=\"a/>b\"",
                         "x=\"4\"",
                         " x[0]='&amp;'",
                         "\r\n y=\"\"",
                         " v=\"=\"",
                         " x=\"\x81'\"",
                         " z=v",
                         " w =\"5\""};
  const std::string_view names[] = {"x", "y", "xy", "x[0]", "name", "v", "w", "z", "x?"};
  const uint16_t* cls = kivxml::XmlCharClasses(plat::LeadByteTable(936));
  std::mt19937 rng(21);
  int plain = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string tag = std::string("<") + tagNames[rng() % std::size(tagNames)];
    for (uint32_t k = rng() % 5; k > 0; --k) tag += attrs[rng() % std::size(attrs)];
    tag += rng() % 3 == 0 ? " />" : rng() % 2 ? "/>" : ">";
    const auto* t = reinterpret_cast<const uint8_t*>(tag.data());
    const uint32_t n = static_cast<uint32_t>(tag.size());
    XmlNode node;
    ScanXmlNode(t, n, cls, 0, &node);
    if (node.kind != kXmlStartTag || !node.plain) continue;
    ++plain;
    XmlAttributeList list;
    ListXmlAttributes(t, node.length, cls, 0, &list);
    // Read afresh and with the value ends the scan kept: the same spans.
    for (const uint32_t valueEnds : {0u, node.valueEnds}) {
      XmlValueSpan spans[std::size(names)];
      FindPlainXmlAttributes(t, node.length, cls, 0, names, std::size(names), spans, valueEnds);
      for (size_t k = 0; k < std::size(names); ++k) {
        const XmlAttributeEntry* e = list.Find(t, names[k].data(), names[k].size());
        SCOPED_TRACE(tag + " name=" + std::string(names[k]) +
                     " valueEnds=" + std::to_string(valueEnds));
        ASSERT_EQ(spans[k].found, e != nullptr);
        if (e == nullptr) continue;
        EXPECT_EQ(spans[k].begin, e->hasValue ? e->valueStart : e->nameStart);
        EXPECT_EQ(spans[k].end, e->hasValue ? e->valueEnd : e->nameEnd);
      }
    }
  }
  EXPECT_GT(plain, 5000);  // the form is really read
}

// ReadAttributesAt every record of the document gives the values that the
// attribute list of its start tag does.
void ExpectReadsAsList(const CXmlDoc& doc, const char* step) {
  const uint16_t* cls = kivxml::XmlCharClasses(plat::LeadByteTable(936));
  const auto* t = reinterpret_cast<const uint8_t*>(doc.DocText());
  const char* names[] = {"x", "y", "name", "w"};
  for (uint32_t i = 1; i < doc.NextFree(); ++i) {
    const XmlElement* e = doc.Record(i);
    XmlAttributeList list;
    ListXmlAttributes(t, e->start + e->StartTagLength(), cls, e->start, &list);
    const XmlTagValues v = doc.ReadAttributesAt(i, {"x", "y", "name", "w"});
    for (size_t k = 0; k < std::size(names); ++k) {
      const XmlAttributeEntry* a = list.Find(t, names[k], std::strlen(names[k]));
      std::string expected;
      if (a != nullptr) {
        const uint32_t b = a->hasValue ? a->valueStart : a->nameStart;
        expected.assign(doc.DocText() + b, (a->hasValue ? a->valueEnd : a->nameEnd) - b);
      }
      SCOPED_TRACE(std::string(step) + ", element " + std::to_string(i) + ", " + names[k] + "\n" +
                   doc.DocText());
      EXPECT_EQ(v.Has(k), a != nullptr);
      EXPECT_EQ(v.String(k), expected);
    }
  }
}

// In a document, every element's values read as the list gives them, before
// and after edits that rewrite start tags: an attribute set on a plain tag
// (also one whose name holds a '?', which the tokens end at), a child added to an
// empty element and to an unended one, elements added.
TEST_F(XmlTagValuesTest, DocumentReadsFollowEdits) {
  CXmlDoc doc;
  doc.SetText("<r x=\"1\"><p x=\"2\" name=\"n\"/><q y='3'><p x=\"4\"/></q><u x=\"5\"></r>");
  ExpectReadsAsList(doc, "parsed");
  doc.SetText("<r x=\"1\"><p x=\"2\" name=\"n\"/><q y='3'><p x=\"4\"/></q></r>");
  ExpectReadsAsList(doc, "parsed");
  ASSERT_TRUE(doc.FindElement("r"));
  ASSERT_TRUE(doc.FindChildElement("p"));
  ASSERT_TRUE(doc.SetChildAttribute("y", "a b"));
  ASSERT_TRUE(doc.SetChildAttribute("x", "7777"));  // the values after it move
  ASSERT_TRUE(doc.SetChildAttribute("w?", "9"));    // the tokens end at its '?'
  ExpectReadsAsList(doc, "attributes set");
  ASSERT_TRUE(doc.EnterElement());             // the first p
  ASSERT_TRUE(doc.AddChildElement("c", "v"));  // <p .../> becomes <p ...>...</p>
  ASSERT_TRUE(doc.SetChildAttribute("name", "z"));
  ExpectReadsAsList(doc, "child added");
  ASSERT_TRUE(doc.LeaveElement());
  ASSERT_TRUE(doc.EnterElement());
  ASSERT_TRUE(doc.AddElement("p", nullptr));
  ASSERT_TRUE(doc.AddChildElement("p", nullptr));
  ASSERT_TRUE(doc.SetChildAttribute("x", "8"));
  ExpectReadsAsList(doc, "elements added");
}

// The values as strings and numbers equal what the single readers and the
// runtime's conversions of GetAttribute give: references decoded (also into
// signs and digits), white space, signs, wrapping, missing attributes.
TEST_F(XmlTagValuesTest, ValuesReadAsTheSingleReaders) {
  const char* docs[] = {
      "<a n=\"12\" s='&lt;x&gt;' f=\"12.5\" w=\"99999999999\"/>",
      "<a n=\" \v\t-7x\" s=\"\xd6\xd0&amp;\" f=\"-1e3\" w=\"-9223372036854775809\"/>",
      "<a n=\"&#45;5\" s=\"&#65;&#0;\" f=\"&#49;.25\" w=\"&#32;42\"/>",
      "<a n=+3 s=plain f=.5 w=4294967296>",
      "<a n s f w/>",
      "<a n=\"\" s=\"\" f=\"\" w=\"\"/>",
      "<a other=\"1\"/>",
      "<a n=\"1\" n=\"2\" s=\"first\" s=\"second\"/>",
      "<a n[1]=\"8\" s=\"\x81@\"/>",
  };
  const char* names[] = {"n", "s", "f", "w", "missing"};
  for (const char* text : docs) {
    SCOPED_TRACE(text);
    CXmlDoc doc;
    doc.SetText(text);
    ASSERT_TRUE(doc.FindElement());
    const XmlTagValues v = doc.ReadAttributes({"n", "s", "f", "w", "missing"});
    for (size_t i = 0; i < std::size(names); ++i) {
      const std::string single = doc.GetAttribute(names[i]);
      EXPECT_EQ(v.String(i), single) << names[i];
      EXPECT_EQ(v.Long(i), doc.GetAttributeLong(names[i])) << names[i];
      EXPECT_EQ(v.Long(i), plat::Atol(single.c_str())) << names[i];
      EXPECT_EQ(v.Int64(i), plat::Atoi64(single.c_str())) << names[i];
      EXPECT_EQ(v.Double(i), plat::Atof(single.c_str())) << names[i];
      std::string appended = "pre";
      EXPECT_EQ(v.AppendTo(i, &appended), single.size());
      EXPECT_EQ(appended, "pre" + single);
    }
    EXPECT_FALSE(v.Has(4));
  }
}

// Child reads, reads with no position, and reads after edits see the text
// as it is now.
TEST_F(XmlTagValuesTest, PositionsAndEdits) {
  CXmlDoc doc;
  ASSERT_TRUE(doc.SetText("<r><p d=\"1\" t=\"2\" name=\"x\"/><p d=\"3\"/></r>"));
  EXPECT_FALSE(doc.ReadAttributes({"d"}).Has(0));  // no current element
  ASSERT_TRUE(doc.FindElement("r"));
  EXPECT_FALSE(doc.ReadChildAttributes({"d"}).Has(0));  // no child
  ASSERT_TRUE(doc.FindChildElement("p"));
  XmlTagValues v = doc.ReadChildAttributes({"d", "t", "name"});
  EXPECT_EQ(v.Long(0), 1);
  EXPECT_EQ(v.Long(1), 2);
  EXPECT_EQ(v.String(2), "x");
  ASSERT_TRUE(doc.SetChildAttribute("t", "77"));
  ASSERT_TRUE(doc.SetChildAttribute("name", "a\"b"));
  v = doc.ReadChildAttributes({"d", "t", "name"});
  EXPECT_EQ(v.Long(1), 77);
  EXPECT_EQ(v.String(2), "a\"b");
  ASSERT_TRUE(doc.FindChildElement("p"));
  v = doc.ReadChildAttributes({"name", "d"});
  EXPECT_FALSE(v.Has(0));
  EXPECT_EQ(v.Long(1), 3);
}

}  // namespace
