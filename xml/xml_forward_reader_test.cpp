// XmlForwardReader against CXmlDoc on the same texts: it takes exactly the
// texts SetText takes, and on those it meets the start tags in the order of
// the document's element tree, at their depths, with the same names and
// attribute values.
#include "xml/xml_forward_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "xml/testing/xml_doc_limits.h"
#include "xml/xml_doc.h"

namespace {

const std::vector<std::string_view> kNames = {"a", "b", "x", "id", "name", "a=", "b[1]"};

// One start tag as a reader sees it.
struct Seen {
  uint32_t depth;
  std::string name;  // as the finders read it
  std::vector<std::string> values;
  bool operator==(const Seen&) const = default;
};

std::vector<std::string> ValuesOf(const XmlTagValues& v) {
  std::vector<std::string> out;
  for (size_t i = 0; i < kNames.size(); ++i) {
    out.push_back(v.Has(i) ? "=" + v.String(i) + "/" + std::to_string(v.Long(i)) : "-");
  }
  return out;
}

XmlTagValues ReadAll(const CXmlDoc& doc, uint32_t position) {
  return doc.ReadAttributesAt(
      position, {kNames[0], kNames[1], kNames[2], kNames[3], kNames[4], kNames[5], kNames[6]});
}

void Walk(const CXmlDoc& doc, uint32_t first, uint32_t depth, std::vector<Seen>* out) {
  for (uint32_t e = first; e != 0; e = doc.Record(e)->nextSibling) {
    out->push_back({depth, doc.TagName(e), ValuesOf(ReadAll(doc, e))});
    Walk(doc, doc.Record(e)->firstChild, depth + 1, out);
  }
}

// Whether the reader's start tag has the name `name` as the finders match it.
std::string NameOf(const XmlForwardReader& r, const CXmlDoc& doc, uint32_t position) {
  // The names the finders would match: the record's own name.
  const std::string name = doc.TagName(position);
  return r.NameIs(name) ? name : "(" + name + " not matched)";
}

void ExpectSame(const std::string& text, uint32_t limit = XmlElementTable::kMaxElements) {
  CXmlDoc doc;
  XmlDocLimits::SetElementLimit(doc, limit);
  const bool taken = doc.SetText(text.data(), text.size());
  XmlForwardReader reader(text.data(), text.size(), limit);
  std::vector<Seen> seen;
  std::vector<Seen> expected;
  if (taken) Walk(doc, doc.Record(0)->firstChild, 0, &expected);
  uint32_t position = 1;  // records come in text order
  while (reader.NextStartTag()) {
    const std::string name =
        taken && position < doc.NextFree() ? NameOf(reader, doc, position) : "";
    seen.push_back({reader.Depth(), name,
                    ValuesOf(reader.ReadAttributes({kNames[0], kNames[1], kNames[2], kNames[3],
                                                    kNames[4], kNames[5], kNames[6]}))});
    ++position;
  }
  EXPECT_EQ(reader.WellFormed(), taken) << text << "\n" << doc.ErrorText();
  if (taken) {
    EXPECT_EQ(seen, expected) << text;
    EXPECT_EQ(reader.Elements(), doc.NextFree() - 1) << text;
  }
}

TEST(XmlForwardReader, TakesWhatTheDocumentTakes) {
  const std::vector<std::string> texts = {
      "",
      " \r\n",
      "<a/>",
      "<a/><b/>",
      "<a><b></a>",
      "<a><x/></b></a>",
      "<a>",
      "</x>",
      "<a><1/></a>",
      "<a><!-- open",
      "<?xml version=\"1.0\"?><!DOCTYPE a [<!ELEMENT a ANY>]><a/>",
      "<?xml version=\"1.0\"?>",
      "<a x=\"1>2\"/>",
      "<a>1 > 0</a>",
      "<a\xd5\\ b=\"1\"><c/></a\xd5\\>",
      "text<a/>text",
      "<a><![CDATA[<b>]]><?p <c>?><!-- <d> --></a>",
      "<a><!-x></a>",
      "<a><![x]></a>",
      "<a><!Q></a>",
      "<a b='1' b='2' a=\"3\" id=4 name=\"&lt;&#65;&amp;\" x/>",
      "<a=1 a=\"5\"><b[1] b[1]=\"2\"/></a=1>",
      "<a><b></b ></a>",
      "<a><b></b\t x></a>",
      "<a><a><a></a></a></a>",
      "<a b=\"x/>\"/>",
      "<a b=1/>",
      "<a b=\"\x81\"\"></a>",
      "<a\x81>",
      "<a>\x81</a>",
      "<a><b/><c/></a><!-- end -->  ",
      "<a></a>x<",
  };
  for (const std::string& text : texts) ExpectSame(text);
}

TEST(XmlForwardReader, ElementLimit) {
  for (uint32_t limit : {1u, 2u, 3u, 4u}) ExpectSame("<a><b/><c><d/></c></a>", limit);
}

TEST(XmlForwardReader, DeepNesting) {
  std::string open, close;
  for (int i = 0; i < 200; ++i) {
    open += "<n" + std::to_string(i % 5) + ">";
    close = "</n" + std::to_string(i % 5) + ">" + close;
  }
  ExpectSame(open + close);
  ExpectSame(open + "</n2>" + close);
  ExpectSame(open + close.substr(5));
}

TEST(XmlForwardReader, RandomTexts) {
  std::mt19937 rng(7);
  static const char* kPieces[] = {"<a>",         "</a>",
                                  "<b x=\"1\">", "</b>",
                                  "<c/>",        "<!--",
                                  "-->",         "<![CDATA[",
                                  "]]>",         "<?p",
                                  "?>",          "<",
                                  ">",           "/",
                                  "\"",          "'",
                                  "=",           " ",
                                  "t",           "\x81",
                                  "&amp;",       "<!DOCTYPE a [",
                                  "]>"};
  int taken = 0;
  for (int i = 0; i < 4000; ++i) {
    std::string text;
    const int pieces = 1 + static_cast<int>(rng() % 14);
    for (int k = 0; k < pieces; ++k) text += kPieces[rng() % (sizeof kPieces / sizeof *kPieces)];
    CXmlDoc doc;
    taken += doc.SetText(text.data(), text.size());
    ExpectSame(text);
    if (HasFailure()) break;
  }
  EXPECT_GT(taken, 100);
}

TEST(XmlForwardReader, PartsInsideTheRoot) {
  const std::string text =
      "<r><c i=\"1\"/><c i=\"2\"><p/></c><!-- <c i=\"9\"/> --><c i=\"3\"/></r>";
  const uint32_t second = static_cast<uint32_t>(text.find("<c i=\"2\""));
  const uint32_t inComment = static_cast<uint32_t>(text.find("<c i=\"9\""));
  const uint32_t third = static_cast<uint32_t>(text.find("<c i=\"3\""));
  // The first part pauses where a node starts with only the root open, and
  // not inside the comment.
  XmlForwardReader first(text.data(), text.size());
  first.PauseAt(second);
  int tags = 0;
  while (first.NextStartTag()) ++tags;
  EXPECT_EQ(tags, 2);  // r and the first c
  EXPECT_TRUE(first.PausedAtChildOfRoot(second));
  first.PauseAt(inComment);
  while (first.NextStartTag()) ++tags;
  EXPECT_FALSE(first.PausedAtChildOfRoot(inComment));
  first.PauseAt(third);
  while (first.NextStartTag()) ++tags;
  EXPECT_TRUE(first.PausedAtChildOfRoot(third));
  // A part read from there on, with the root open, ends the text well.
  XmlForwardReader last(text.data(), text.size());
  last.StartInsideRoot(third, 1, 1);
  ASSERT_TRUE(last.NextStartTag());
  EXPECT_EQ(last.Depth(), 1u);
  EXPECT_EQ(last.ReadAttributes({"i"}).Long(0), 3);
  EXPECT_FALSE(last.NextStartTag());
  EXPECT_TRUE(last.WellFormed());
  EXPECT_EQ(last.Elements(), 1u);
}

}  // namespace
