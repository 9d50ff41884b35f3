// Navigation and reading: finders, positions, attribute values, element text
// and reference decoding.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "platform/codepage.h"
#include "platform/crt.h"
#include "platform/testing/temp_prefix.h"
#include "xml/xml_attribute.h"
#include "xml/xml_chars.h"
#include "xml/xml_decode.h"
#include "xml/xml_doc.h"

namespace {

class XmlReadTest : public ::testing::Test {
 protected:
  kivtest::TempPrefix prefix_{936};
  CXmlDoc doc_;
};

TEST_F(XmlReadTest, NamesMatchWholeOrWithBracketSuffix) {
  ASSERT_TRUE(doc_.SetText("<r><Channels/><Chan/><Channel id='3'/></r>"));
  ASSERT_TRUE(doc_.FindElement("r"));
  ASSERT_TRUE(doc_.EnterElement());
  EXPECT_TRUE(doc_.FindElement("Channel"));
  EXPECT_EQ(doc_.GetAttribute("id"), "3");
  EXPECT_FALSE(doc_.FindElement("Channel"));
  EXPECT_EQ(doc_.GetAttribute("id"), "3");  // unchanged when not found

  struct {
    const char* name;
    const char* found;
  } cases[] = {{"Chan", "Chan"},
               {"Channel", "Channel"},
               {"Channel[2]", "Channel"},
               {"Channel=x", "Channel"},
               {"Channel/", "Channel"},
               {"Channel ", "Channel"},
               {"Channelx", ""},
               {"channel", ""},
               {"", "Channels"},
               {nullptr, "Channels"},
               {"C", ""}};
  for (const auto& c : cases) {
    ASSERT_TRUE(doc_.SetText("<r><Channels/><Chan/><Channel/></r>"));
    ASSERT_TRUE(doc_.FindElement());
    ASSERT_TRUE(doc_.EnterElement());
    const bool found = doc_.FindElement(c.name);
    EXPECT_EQ(found, *c.found != '\0') << (c.name ? c.name : "(null)");
    if (found) {
      EXPECT_EQ(doc_.TagName(doc_.CurrentPosition()), c.found);
    }
  }
}

TEST_F(XmlReadTest, FinderTagNameStopsAtDelimiters) {
  ASSERT_TRUE(doc_.SetText("<r><a=b/><c?d/><e!f/><g\\h/></r>"));
  for (const char* name : {"a", "c", "e", "g"}) {
    ASSERT_TRUE(doc_.SetText("<r><a=b/><c?d/><e!f/><g\\h/></r>"));
    doc_.FindElement();
    doc_.EnterElement();
    EXPECT_TRUE(doc_.FindElement(name)) << name;
  }
}

TEST_F(XmlReadTest, RootFoundOnce) {
  ASSERT_TRUE(doc_.SetText("<r/>"));
  EXPECT_TRUE(doc_.FindElement("r"));
  EXPECT_FALSE(doc_.FindElement("r"));
  EXPECT_FALSE(doc_.FindElement());
  EXPECT_EQ(doc_.CurrentPosition(), doc_.Record(0)->firstChild);
}

TEST_F(XmlReadTest, PositionsMoveAsDocumented) {
  ASSERT_TRUE(doc_.SetText("<r><c n='1'><pro d='5'/><pro d='6'/></c><c n='2'/></r>"));
  EXPECT_FALSE(doc_.EnterElement());  // no current element
  EXPECT_FALSE(doc_.LeaveElement());  // document level
  ASSERT_TRUE(doc_.FindElement("r"));
  const uint32_t r = doc_.CurrentPosition();
  ASSERT_TRUE(doc_.EnterElement());
  EXPECT_EQ(doc_.ParentPosition(), r);
  EXPECT_EQ(doc_.CurrentPosition(), 0u);
  ASSERT_TRUE(doc_.FindElement("c"));
  const uint32_t c = doc_.CurrentPosition();
  ASSERT_TRUE(doc_.FindChildElement("pro"));
  EXPECT_EQ(doc_.GetChildAttribute("d"), "5");
  EXPECT_EQ(doc_.GetAttribute("n"), "1");
  const uint32_t pro = doc_.ChildPosition();
  ASSERT_TRUE(doc_.EnterElement());
  EXPECT_EQ(doc_.CurrentPosition(), pro);
  EXPECT_EQ(doc_.ParentPosition(), c);
  EXPECT_EQ(doc_.GetAttribute("d"), "5");
  ASSERT_TRUE(doc_.LeaveElement());
  EXPECT_EQ(doc_.CurrentPosition(), c);
  EXPECT_EQ(doc_.ChildPosition(), pro);
  EXPECT_EQ(doc_.ParentPosition(), r);
  ASSERT_TRUE(doc_.FindChildElement("pro"));
  EXPECT_EQ(doc_.GetChildAttribute("d"), "6");
  EXPECT_FALSE(doc_.FindChildElement("pro"));
  EXPECT_EQ(doc_.GetChildAttribute("d"), "6");
  ASSERT_TRUE(doc_.FindElement("c"));
  EXPECT_EQ(doc_.ChildPosition(), 0u);
  EXPECT_EQ(doc_.GetAttribute("n"), "2");
  EXPECT_EQ(doc_.GetChildAttribute("d"), "");
  ASSERT_TRUE(doc_.LeaveElement());
  EXPECT_EQ(doc_.CurrentPosition(), r);
  EXPECT_EQ(doc_.ParentPosition(), 0u);
}

TEST_F(XmlReadTest, FindChildWithoutCurrentTakesTheFirstElement) {
  ASSERT_TRUE(doc_.SetText("<r><a/><b/></r>"));
  ASSERT_TRUE(doc_.FindChildElement("b"));
  EXPECT_EQ(doc_.TagName(doc_.CurrentPosition()), "r");
  // Not found: the current element stays the one just made current.
  ASSERT_TRUE(doc_.SetText("<r><a/></r>"));
  EXPECT_FALSE(doc_.FindChildElement("zz"));
  EXPECT_EQ(doc_.TagName(doc_.CurrentPosition()), "r");
  EXPECT_EQ(doc_.ChildPosition(), 0u);
}

struct AttrCase {
  const char* tag;
  const char* name;
  const char* value;
};

TEST_F(XmlReadTest, AttributeValues) {
  const AttrCase cases[] = {
      {"<a x='1&amp;2'/>", "x", "1&2"},
      {"<a x=1/>", "x", "1/"},
      {"<a x=1 y/>", "x", "1"},
      {"<a x=1 y/>", "y", "y"},
      {"<option selected>", "selected", "selected"},
      {"<a x=\"1\"/>", "z", ""},
      {"<a x=\"1\"/>", "", ""},
      {"<a x = \"s p\" />", "x", "s p"},
      {"<a ID2='2' ID='1'/>", "ID", "1"},
      {"<a ID='1' ID2='2'/>", "ID2", "2"},
      {"<a x='1' x='2'/>", "x", "1"},
      {"<a b=\"x='1'\" x='2'/>", "x", "2"},  // a value is never taken for a name
      {"<a y x \"q\" z/>", "x", "x"},
      {"<a x=>", "x", ""},
      {"<a x=\"&lt;&gt;&quot;&apos;\"/>", "x", "<>\"'"},
      {"<a x='a\"b'/>", "x", "a\"b"},
      {"<a x='1'/>", "x[1]", "1"},
      {"<a/>", "a", ""},  // the tag name is not an attribute
      {"<a \x95\x5cz='1'/>", "\x95\x5cz", "1"},
      {"<a x=\x81\x22 y/>", "y", "y"},  // 0x81 0x22 is one character, not a quote
      // A quote the parser read as an ordinary character runs to the tag's end.
      {"<a '/>x'<b z='1'/>", "z", ""},
      {"<a x='1' '/>x'<b x='2'/>", "x", "1"},
  };
  for (const AttrCase& c : cases) {
    doc_.SetText(c.tag);
    ASSERT_TRUE(doc_.FindElement()) << c.tag;
    EXPECT_EQ(doc_.GetAttribute(c.name), c.value) << c.tag << " " << c.name;
  }
  doc_.SetText("<a x='1'/>");
  EXPECT_EQ(doc_.GetAttribute("x"), "");  // no current element
  doc_.FindElement();
  EXPECT_EQ(doc_.GetAttribute(nullptr), "");
  EXPECT_EQ(doc_.GetChildAttribute("x"), "");
}

// A quoted token ends with the start tag: the first Channel must not take the
// second one's attribute.
TEST_F(XmlReadTest, AttributeReadingStopsAtTheTagEnd) {
  ASSERT_TRUE(doc_.SetText("<r><Channel ID=\"1\" '/>x'y<Channel ID=\"2\" SQ=\"9\"/></r>"));
  ASSERT_TRUE(doc_.FindElement("r"));
  ASSERT_TRUE(doc_.EnterElement());
  ASSERT_TRUE(doc_.FindElement("Channel"));
  EXPECT_EQ(doc_.GetAttribute("ID"), "1");
  EXPECT_EQ(doc_.GetAttribute("SQ"), "");
  ASSERT_TRUE(doc_.FindElement("Channel"));
  EXPECT_EQ(doc_.GetAttribute("ID"), "2");
  EXPECT_EQ(doc_.GetAttribute("SQ"), "9");
  // Nothing can be added to a tag whose tokens never reach its '>'.
  EXPECT_TRUE(doc_.SetText("<r><c '/>'</r>"));
  ASSERT_TRUE(doc_.FindChildElement("c"));
  EXPECT_FALSE(doc_.SetChildAttribute("z", "1"));
  EXPECT_STREQ(doc_.DocText(), "<r><c '/>'</r>");
}

// A million empty elements whose quotes pair up only across tags: when a
// read ran on to the next matching quote, each one read the rest of the
// text (some 10^12 byte steps in all); bounded by its tag, it reads 7 bytes.
TEST_F(XmlReadTest, AttributeReadingIsLinearInTheText) {
  const int count = 1000000;
  std::string text = "<r>";
  text.reserve(count * 7 + 8);
  for (int i = 0; i < count; ++i) text += "<c '/>'";
  text += "</r>";
  ASSERT_TRUE(doc_.SetText(text.c_str()));
  ASSERT_TRUE(doc_.FindElement("r"));
  ASSERT_TRUE(doc_.EnterElement());
  int seen = 0, found = 0;
  while (doc_.FindElement("c")) {
    if (!doc_.GetAttribute("x").empty()) ++found;
    ++seen;
  }
  EXPECT_EQ(seen, count);
  EXPECT_EQ(found, 0);
}

// Reading several attributes of one tag reads the tag once; the values must
// be those that a search for each name on its own gives.
TEST_F(XmlReadTest, AttributeListAgreesWithSingleSearch) {
  const char* pieces[] = {" ", "x", "y", "xy", "=", "'", "\"", "/", "?", "1", "\x81", "&amp;"};
  const char* names[] = {"x", "y", "xy", "1", "x[0]"};
  const uint8_t* lead = plat::LeadByteTable(936);
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    std::string tag = "<a ";
    const int count = 1 + static_cast<int>(rng() % 12);
    for (int k = 0; k < count; ++k) tag += pieces[rng() % 12];
    tag += ">";
    if (!doc_.SetText(tag.c_str()) && doc_.NextFree() < 2) continue;
    doc_.FindElement();
    for (const char* name : names) {
      const XmlAttributeLookup a =
          FindXmlAttribute(reinterpret_cast<const uint8_t*>(tag.data()),
                           static_cast<uint32_t>(tag.size()), lead, 0, name, std::strlen(name));
      std::string single;
      if (a.found) {
        const uint32_t b = a.hasValue ? a.valueStart : a.nameStart;
        const uint32_t e = a.hasValue ? a.valueEnd : a.nameEnd;
        DecodeXmlValue(reinterpret_cast<const uint8_t*>(tag.data()) + b, e - b, lead, &single);
      }
      ASSERT_EQ(doc_.GetAttribute(name), single) << tag << " " << name;
    }
  }
}

// Random tag names and asked-for names, with the bytes that end a name for
// the finders, the suffixes a given name may have and GBK characters whose
// second byte is ASCII: the finder matches exactly when the tag name, read to
// the first of " \t\n\r<>=\\/?!" by whole characters, matches by the rule.
TEST_F(XmlReadTest, FinderMatchesTheTagNameAsRead) {
  const char* pieces[] = {"a", "b",      "?",     "!",        "=",    "\\", "[",
                          "]", "\x81\\", "\x81=", "\xd6\xd0", "\x81", "<",  " "};
  const uint16_t* cls = kivxml::XmlCharClasses(plat::LeadByteTable(936));
  std::mt19937 rng(3);
  auto piece = [&] { return std::string(pieces[rng() % std::size(pieces)]); };
  for (int round = 0; round < 20000; ++round) {
    std::string tagName = rng() % 2 ? "a" : "\xd6\xd0";
    for (uint32_t k = rng() % 4; k > 0; --k) tagName += piece();
    std::string given = rng() % 3 ? tagName.substr(0, rng() % (tagName.size() + 1)) : "a";
    for (uint32_t k = rng() % 3; k > 0; --k) given += piece();
    if (given.empty()) continue;
    const std::string text = "<r><" + tagName + " x/></r>";
    CXmlDoc doc;
    doc.SetText(text.c_str());
    if (!doc.FindElement() || !doc.EnterElement()) continue;
    const auto* t = reinterpret_cast<const uint8_t*>(text.data());
    const uint32_t begin = 4;
    const uint32_t end =
        kivxml::SkipTo(kivxml::kStopFinderName, cls, t, static_cast<uint32_t>(text.size()), begin);
    const bool expected = kivxml::NameMatches(
        t + begin, end - begin, reinterpret_cast<const uint8_t*>(given.data()), given.size());
    EXPECT_EQ(doc.FindElement(given.c_str()), expected) << text << " " << given;
  }
}

struct TextCase {
  const char* xml;
  const char* text;
};

TEST_F(XmlReadTest, ElementText) {
  const TextCase cases[] = {
      {"<a>1 &lt; 2</a>", "1 < 2"},
      {"<a><![CDATA[<b>]]></a>", "<b>"},
      {"<a>x<!--c-->y</a>", "xy"},
      {"<a> <!--c--> </a>", ""},
      {"<a><b/></a>", ""},
      {"<a>x<b/>y</a>", ""},
      {"<a/>", ""},
      {"<a></a>", ""},
      {"<a> \r\n x \r\n </a>", " \r\n x \r\n "},
      {"<a>1 > 0</a>", "1 > 0"},
      {"<a>p<?pi?>q</a>", "pq"},
      {"<a> x <!--c--> y </a>", " x  y "},
      {"<a>a<![CDATA[&lt;]]>b&amp;</a>", "a&lt;b&"},
      {"<a><![CDATA[]]></a>", ""},
      {"<a>\xd6\xd0\xce\xc4</a>", "\xd6\xd0\xce\xc4"},  // GBK text as it stands
  };
  for (const TextCase& c : cases) {
    doc_.SetText(c.xml);
    ASSERT_TRUE(doc_.FindElement()) << c.xml;
    EXPECT_EQ(doc_.GetElementText(), c.text) << c.xml;
  }
  doc_.SetText("<a>");  // unended: no content
  ASSERT_TRUE(doc_.FindElement());
  EXPECT_EQ(doc_.GetElementText(), "");
  doc_.SetText("<a>x</a>");
  EXPECT_EQ(doc_.GetElementText(), "");  // no current element
}

TEST_F(XmlReadTest, ReferenceDecoding) {
  const TextCase cases[] = {
      {"<a>&#65;</a>", "A"},
      {"<a>&#x41;</a>", "A"},
      {"<a>&#x4a;&#x4A;</a>", "JJ"},
      {"<a>&#0;</a>", "&#0;"},
      {"<a>&foo;</a>", "&foo;"},
      {"<a>&#65 and more;</a>", "&#65 and more;"},  // no ';' within 7 characters
      {"<a>&#0065;</a>", "A"},
      {"<a>&#00065;</a>", "A"},  // the ';' is the 7th character after '&'
      {"<a>&#000065;</a>", "&#000065;"},
      {"<a>&#255;</a>", "\xff"},
      {"<a>&#256;</a>", "&#256;"},  // no conversion beyond one byte
      {"<a>&#x4e2d;</a>", "&#x4e2d;"},
      {"<a>&#65x;</a>", "A"},  // the number is read as far as it goes
      {"<a>&#;&#x;</a>", "&#;&#x;"},
      {"<a>&amp;amp;</a>", "&amp;"},
      {"<a>&lt</a>", "&lt"},
      {"<a>&LT;</a>", "&LT;"},
      {"<a>&</a>", "&"},
      {"<a>&quot;&apos;&gt;</a>", "\"'>"},
      {"<a>\x95&#65;&lt;</a>", "\x95&#65;<"},  // 0x95 0x26 is one character
  };
  for (const TextCase& c : cases) {
    doc_.SetText(c.xml);
    ASSERT_TRUE(doc_.FindElement()) << c.xml;
    EXPECT_EQ(doc_.GetElementText(), c.text) << c.xml;
  }
}

TEST_F(XmlReadTest, TypicalListReading) {
  const char* list =
      "<?xml version=\"1.0\" encoding=\"GB18030\"?>\r\n"
      "<Channels Cycle=\"300\">\r\n"
      "  <Channel><ID ID=\"7\" DBID=\"70\"/><Name>\xd6\xd0&amp;\xce\xc4</Name>"
      "<pro time=\"1\" name=\"x\"/><pro time=\"2\" name=\"y\"/></Channel>\r\n"
      "  <Channel><ID ID=\"8\"/><Name>B</Name></Channel>\r\n"
      "</Channels>\r\n";
  ASSERT_TRUE(doc_.SetText(list));
  ASSERT_TRUE(doc_.FindElement("Channels"));
  EXPECT_EQ(doc_.GetAttribute("Cycle"), "300");
  ASSERT_TRUE(doc_.EnterElement());
  std::string seen;
  while (doc_.FindElement("Channel")) {
    ASSERT_TRUE(doc_.EnterElement());
    ASSERT_TRUE(doc_.FindElement("ID"));
    seen += doc_.GetAttribute("ID") + ":";
    ASSERT_TRUE(doc_.FindElement("Name"));
    seen += doc_.GetElementText() + ":";
    while (doc_.FindElement("pro")) seen += doc_.GetAttribute("name");
    ASSERT_TRUE(doc_.LeaveElement());
    seen += ";";
  }
  EXPECT_EQ(seen, "7:\xd6\xd0&\xce\xc4:xy;8:B:;");
}

}  // namespace

namespace {

// Numbers read in place agree with the runtime's conversion of the decoded
// value, and appended values with the decoded value, for every shape of value.
TEST_F(XmlReadTest, NumbersAndAppendedValuesAgreeWithTheDecodedValue) {
  const std::string longDigits(80, '9');
  const std::string longSpaces = std::string(70, ' ') + "42";
  const std::string text = "<r><c a='12' b=' -7x' c='' d='&#49;2' e='" + longDigits + "' f='" +
                           longSpaces + "' g=\"+3&amp;\" h=4294967297 flag i='&lt;5'/></r>";
  ASSERT_TRUE(doc_.SetText(text.c_str()));
  ASSERT_TRUE(doc_.FindElement("r"));
  ASSERT_TRUE(doc_.FindChildElement("c"));
  for (const char* name : {"a", "b", "c", "d", "e", "f", "g", "h", "flag", "i", "missing"}) {
    const std::string value = doc_.GetChildAttribute(name);
    EXPECT_EQ(doc_.GetChildAttributeLong(name), plat::Atol(value.c_str())) << name;
    std::string appended = "x";
    EXPECT_EQ(doc_.AppendChildAttribute(name, &appended), value.size()) << name;
    EXPECT_EQ(appended, "x" + value) << name;
  }
  EXPECT_EQ(doc_.GetChildAttributeLong("d"), 12);
  ASSERT_TRUE(doc_.EnterElement());
  EXPECT_EQ(doc_.GetAttributeLong("a"), 12);
  EXPECT_EQ(doc_.GetAttributeLong("b"), -7);
  // Without a current element or child there is nothing to read.
  CXmlDoc empty;
  std::string out;
  EXPECT_EQ(empty.GetAttributeLong("a"), 0);
  EXPECT_EQ(empty.GetChildAttributeLong("a"), 0);
  EXPECT_EQ(empty.AppendChildAttribute("a", &out), 0u);
}

}  // namespace
