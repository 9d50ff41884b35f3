// Values read as views give exactly the bytes of the string readers, and a
// scratch reserved with the element's length takes them all without moving.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/testing/temp_prefix.h"
#include "xml/xml_doc.h"

namespace {

class XmlViewsTest : public ::testing::Test {
 protected:
  kivtest::TempPrefix prefix_{936};
};

// Pieces that exercise the decoding: references whole, cut and malformed,
// double-byte characters (one whose second byte is '&'), a lead byte at the
// very end, runs of plain bytes longer than a word.
const char* const kPieces[] = {
    "a",          "xyz",
    " ",          "&amp;",
    "&lt;",       "&gt;",
    "&quot;",     "&apos;",
    "&",          "&am",
    "&amp",       "&#65;",
    "&#x41;",     "&#X41;",
    "&#0;",       "&#256;",
    "&#255;",     "&#1;",
    "&#12345;",   "&#65zz;",
    "&#x;",       "&#;",
    "&foo;",      ";",
    "#",          "\xb1\xb1",
    "\xd0\xc2",   "\x81&amp;",
    "\x81&",      "\xfe\x40",
    "&#x4a;",     "&&lt;",
    "abcdefghij", "0123456789abcdef",
};

std::string RandomValue(std::mt19937& rng) {
  std::string v;
  const int pieces = static_cast<int>(rng() % 8);
  for (int k = 0; k < pieces; ++k) v += kPieces[rng() % (sizeof kPieces / sizeof kPieces[0])];
  if (rng() % 10 == 0) v += "\x81";  // half a character at the end
  return v;
}

TEST_F(XmlViewsTest, ViewsReadWhatTheStringReadersRead) {
  std::mt19937 rng(2027);
  for (int round = 0; round < 400; ++round) {
    // One parent with a few children: attribute values and texts, some text
    // with a CDATA section or a comment in it.
    std::vector<std::string> values;
    std::string doc = "<r>";
    const int children = 1 + static_cast<int>(rng() % 6);
    for (int c = 0; c < children; ++c) {
      const std::string a = RandomValue(rng), b = RandomValue(rng), t = RandomValue(rng);
      doc += "<c a=\"" + a + "\" b='" + b + "'>";
      switch (rng() % 4) {
        case 0:
          doc += t + "<![CDATA[<&amp;" + t + "]]>" + t;
          break;
        case 1:
          doc += t + "<!-- x -->" + t;
          break;
        default:
          doc += t;
      }
      doc += "</c>";
    }
    doc += "</r>";
    CXmlDoc x;
    x.SetText(doc.c_str());  // ill-formed ones (a half character) are read all the same
    if (!x.FindElement("r") || !x.EnterElement()) continue;
    std::string scratch;
    scratch.reserve(x.ElementLength(x.ParentPosition()));
    const char* const before = scratch.data();
    std::vector<std::string_view> views;
    std::vector<std::string> strings;
    while (x.FindElement("c")) {
      const XmlTagValues v = x.ReadAttributes({"a", "b", "missing"});
      for (size_t i = 0; i < 3; ++i) {
        views.push_back(CXmlDoc::ValueView(v, i, &scratch));
        strings.push_back(v.String(i));
      }
      views.push_back(x.ElementTextView(x.CurrentPosition(), &scratch));
      strings.push_back(x.GetElementText());
    }
    ASSERT_EQ(scratch.data(), before) << "the scratch moved";
    ASSERT_EQ(views.size(), strings.size());
    for (size_t i = 0; i < views.size(); ++i) {
      ASSERT_EQ(std::string(views[i]), strings[i]) << doc << " value " << i;
    }
  }
}

TEST_F(XmlViewsTest, PlainValuesAreViewsIntoTheText) {
  CXmlDoc x;
  ASSERT_TRUE(x.SetText("<r><c a=\"plain\">text</c><d a=\"x&amp;y\">1 &lt; 2</d></r>"));
  ASSERT_TRUE(x.FindElement("r"));
  EXPECT_EQ(x.ElementLength(x.CurrentPosition()), x.DocLength());
  EXPECT_EQ(x.ElementLength(0), 0u);
  ASSERT_TRUE(x.EnterElement());
  std::string scratch;
  ASSERT_TRUE(x.FindElement("c"));
  const XmlTagValues c = x.ReadAttributes({"a"});
  const std::string_view a = CXmlDoc::ValueView(c, 0, &scratch);
  const std::string_view t = x.ElementTextView(x.CurrentPosition(), &scratch);
  EXPECT_EQ(a, "plain");
  EXPECT_EQ(t, "text");
  const char* const begin = x.DocText();
  EXPECT_TRUE(a.data() >= begin && a.data() < begin + x.DocLength());
  EXPECT_TRUE(t.data() >= begin && t.data() < begin + x.DocLength());
  EXPECT_TRUE(scratch.empty());
  ASSERT_TRUE(x.FindElement("d"));
  const XmlTagValues d = x.ReadAttributes({"a"});
  EXPECT_EQ(CXmlDoc::ValueView(d, 0, &scratch), "x&y");
  EXPECT_EQ(x.ElementTextView(x.CurrentPosition(), &scratch), "1 < 2");
  EXPECT_EQ(scratch, "x&y1 < 2");
}

}  // namespace
