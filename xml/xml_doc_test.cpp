// Parsing: results, messages, the element records and ill-formed documents.
#include "xml/xml_doc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/testing/temp_prefix.h"
#include "xml/testing/open_tag_stack_depth.h"
#include "xml/testing/xml_doc_limits.h"
#include "xml/xml_alloc.h"
#include "xml/xml_open_tag_stack.h"
#include "xml/xml_test_support.h"

namespace {

class XmlParseTest : public ::testing::Test {
 protected:
  kivtest::TempPrefix prefix_{936};
};

TEST_F(XmlParseTest, FreshDocumentIsEmptyWithEightRecords) {
  CXmlDoc doc;
  EXPECT_STREQ(doc.ErrorText(), "Empty document");
  EXPECT_EQ(doc.TableCapacity(), 8u);
  EXPECT_EQ(doc.NextFree(), 1u);
  EXPECT_STREQ(doc.DocText(), "");
  EXPECT_FALSE(doc.FindElement());
}

struct ParseCase {
  const char* text;
  bool ok;
  const char* error;
  const char* tree;
};

TEST_F(XmlParseTest, ResultsMessagesAndTrees) {
  const ParseCase cases[] = {
      {"", false, "Empty document", ""},
      {"<?xml version=\"1.0\" encoding=\"GB18030\" ?>", false, "No root element", ""},
      {"<a/><b/>", false, "Root element has sibling", "a,b"},
      {"<a><b></a>", false, "End tag 'a' at offset 7 does not match start tag 'b' at offset 3",
       "a(b!)"},
      {"<a><x/></b></a>", false, "No start tag for end tag 'b' at offset 7", "a(x)"},
      {"<a>", false, "Element 'a' at offset 0 not ended", "a!"},
      {"</x>", false, "No root element", ""},
      {"<a><1/></a>", false, "Incorrect tag name character at offset 3", "a"},
      {"<a><!-- open", false, "Comment at offset 3 unterminated", "a!"},
      {"<?xml version=\"1.0\"?><!DOCTYPE a [<!ELEMENT a ANY>]><a/>", true, "", "a"},
      {"<a x=\"1>2\"/>", true, "", "a"},
      {"<a>1 > 0</a>", true, "", "a"},
      {"  <!-- c --> <a> <b/> <![CDATA[ <x> ]]> <?pi x?> </a> <!-- d -->\r\n", true, "", "a(b)"},
      {"<a><!x></a>", false, "Incorrect ! tag at offset 3", "a"},
      {"<a><!-x--></a>", false, "Incorrect comment tag at offset 3", "a"},
      {"<a><![X[]]></a>", false, "Incorrect tag at offset 3", "a"},
      {"<a><![CDATA[x]]</a>", false, "CDATA Section at offset 3 unterminated", "a!"},
      {"<a><?pi", false, "Processing instruction at offset 3 unterminated", "a!"},
      {"<r><a x='1", false, "Element tag at offset 3 unterminated", "r!"},
      {"<a></a", false, "Element end tag at offset 3 unterminated", "a!"},
      {"<r><!DOCTYPE a [<!ELEMENT a ANY>", false, "Doctype at offset 3 unterminated", "r!"},
      {"<r><!DOCTYPE a [<!-- x", false, "Doctype at offset 3 unterminated", "r!"},
      {"<a><", false, "tag at offset 3 unterminated", "a!"},
      {"<a><!", false, "tag at offset 3 unterminated", "a!"},
      {"<a><1 x=\"", false, "tag at offset 3 unterminated", "a!"},
      // Children of an element closed at its start tag move up beside it.
      {"<r><a><b/><c/></r>", false,
       "End tag 'r' at offset 15 does not match start tag 'a' at offset 3", "r(a!,b,c)"},
      {"<r><a><b><c/></r>", false,
       "End tag 'r' at offset 14 does not match start tag 'b' at offset 6", "r(a!,b!,c)"},
      {"<a><b><c>", false, "Root element has sibling", "a!,b!,c!"},
      // The first message stays.
      {"<a><1/></b>", false, "Incorrect tag name character at offset 3", "a!"},
      // End tags match by name prefix followed by one of " =/[]".
      {"<a[1]>x</a>", true, "", "a[1]"},
      {"<ab></a></ab>", false, "No start tag for end tag 'a' at offset 4", "ab"},
      {"<a><a></a></a>", true, "", "a(a)"},
      // Empty tags: "/>" after the name, white space or a quote.
      {"<a x=1/>", false, "Element 'a' at offset 0 not ended", "a!"},
      {"<a x='1'/>", true, "", "a"},
      {"<a />", true, "", "a"},
      // Quotes only open a value after '='.
      {"<a b\"c>d\"></a>", true, "", "a"},
      {"<a b = \"x>y\">z</a>", true, "", "a"},
      // Markup that the scanner treats as a whole node.
      {"x<?><a/>", true, "", "a"},
      {"<a><!--></a>", true, "", "a"},
      {"<!DOCTYPE a [<!ENTITY e \"<>\"><!DOCTYPE b [<x>]>]><a/>", true, "", "a"},
  };
  for (const ParseCase& c : cases) {
    CXmlDoc doc;
    EXPECT_EQ(doc.SetText(c.text), c.ok) << c.text;
    EXPECT_STREQ(doc.ErrorText(), c.error) << c.text;
    EXPECT_EQ(kivtest::Tree(doc), c.tree) << c.text;
    EXPECT_EQ(kivtest::CheckInvariants(doc), "") << c.text;
    EXPECT_EQ(doc.ParentPosition() | doc.CurrentPosition() | doc.ChildPosition(), 0u);
  }
}

TEST_F(XmlParseTest, RecordsHoldOffsetsAndLengths) {
  CXmlDoc doc;
  const char* text = "<r a='1'><b/>x<c>t</c ></r>";
  ASSERT_TRUE(doc.SetText(text));
  const XmlElement* d = doc.Record(0);
  EXPECT_EQ(d->start, 0u);
  EXPECT_EQ(d->length, std::string(text).size());
  EXPECT_EQ(d->tagLengths, 0u);
  const XmlElement* r = doc.Record(d->firstChild);
  EXPECT_EQ(r->start, 0u);
  EXPECT_EQ(r->StartTagLength(), 9u);
  EXPECT_EQ(r->EndTagLength(), 4u);
  EXPECT_EQ(r->length, std::string(text).size());
  const XmlElement* b = doc.Record(r->firstChild);
  EXPECT_EQ(b->start, 9u);
  EXPECT_EQ(b->length, 4u);
  EXPECT_EQ(b->EndTagLength(), 0u);
  EXPECT_EQ(b->flags, 0u);
  const XmlElement* c = doc.Record(b->nextSibling);
  EXPECT_EQ(c->start, 14u);
  EXPECT_EQ(c->StartTagLength(), 3u);
  EXPECT_EQ(c->EndTagLength(), 5u);
  EXPECT_EQ(c->length, 9u);
  // The first child's previous sibling is the last child.
  EXPECT_EQ(b->prevSibling, b->nextSibling);
  EXPECT_EQ(c->prevSibling, r->firstChild);
  EXPECT_EQ(c->nextSibling, 0u);
}

TEST_F(XmlParseTest, IllFormedFlagOnlyOnDocumentRecord) {
  CXmlDoc doc;
  EXPECT_FALSE(doc.SetText("<a><b></a>"));
  EXPECT_EQ(doc.Record(0)->flags, XmlElement::kIllFormed);
  const XmlElement* b = doc.Record(doc.Record(doc.Record(0)->firstChild)->firstChild);
  EXPECT_EQ(b->flags, XmlElement::kUnended);
  EXPECT_EQ(b->length, 3u);
  EXPECT_TRUE(doc.SetText("<a/>"));
  EXPECT_EQ(doc.Record(0)->flags, 0u);
  EXPECT_STREQ(doc.ErrorText(), "");
}

TEST_F(XmlParseTest, DoubleByteCharactersAreScannedWhole) {
  // 0x95 0x5C is one GBK character whose second byte is a backslash; 0x81 0x3E
  // holds a '>' and 0x81 0x3C a '<' as second bytes.
  CXmlDoc doc;
  ASSERT_TRUE(
      doc.SetText("<r><\x95\x5c"
                  "a x='\x81>'>t\x81<</\x95\x5c"
                  "a></r>"));
  ASSERT_TRUE(doc.FindElement("r"));
  ASSERT_TRUE(
      doc.FindChildElement("\x95\x5c"
                           "a"));
  EXPECT_EQ(doc.TagName(doc.ChildPosition()),
            "\x95\x5c"
            "a");
  EXPECT_EQ(doc.GetChildAttribute("x"), "\x81>");
  ASSERT_TRUE(doc.EnterElement());
  EXPECT_EQ(doc.GetElementText(), "t\x81<");
}

TEST_F(XmlParseTest, SingleByteCodePageTakesEveryByteAlone) {
  kivtest::TempPrefix latin(1252);
  KIV_SKIP_UNLESS_CODE_PAGE(latin);
  CXmlDoc doc;
  // With code page 1252 the 0x81 before '<' is a character of its own.
  ASSERT_TRUE(doc.SetText("<r>\x81</r>"));
  ASSERT_TRUE(doc.FindElement("r"));
  EXPECT_EQ(doc.GetElementText(), "\x81");
}

TEST_F(XmlParseTest, LeadByteAtTheEndOfTheText) {
  CXmlDoc doc;
  EXPECT_FALSE(doc.SetText("<a>\x81"));
  EXPECT_STREQ(doc.ErrorText(), "Element 'a' at offset 0 not ended");
  EXPECT_FALSE(doc.SetText("<r><a x='\x81"));
  EXPECT_STREQ(doc.ErrorText(), "Element tag at offset 3 unterminated");
}

TEST_F(XmlParseTest, OverlongTagsAreErrorsNotCorruptRecords) {
  CXmlDoc doc;
  std::string longStart = "<r><a x='" + std::string(4 * 1024 * 1024, 'v') + "'/></r>";
  EXPECT_FALSE(doc.SetText(longStart.c_str()));
  EXPECT_STREQ(doc.ErrorText(), "Element tag at offset 3 too long");
  EXPECT_EQ(kivtest::Tree(doc), "r");
  EXPECT_EQ(kivtest::CheckInvariants(doc), "");

  // The longest start tag that fits is taken.
  std::string fits = "<a x='" + std::string((1u << 22) - 1 - 9, 'v') + "'/>";
  ASSERT_EQ(fits.size(), (1u << 22) - 1);
  EXPECT_TRUE(doc.SetText(fits.c_str()));

  std::string name(1021, 'n');
  std::string longEnd = "<r><" + name + "></" + name + "></r>";
  EXPECT_FALSE(doc.SetText(longEnd.c_str()));
  EXPECT_EQ(std::string(doc.ErrorText()), "Element end tag at offset 1026 too long");
  EXPECT_EQ(kivtest::CheckInvariants(doc), "");
  name.resize(1020);
  std::string fitsEnd = "<r><" + name + "></" + name + "></r>";
  EXPECT_TRUE(doc.SetText(fitsEnd.c_str()));
}

// A big text's table starts as pages for one element per 48 bytes of text
// (backed at once, or from four segments on ahead of the scan); a text of
// denser elements goes on growing past them, and a second parse of the same
// document keeps the table.
TEST_F(XmlParseTest, BigTextsTableGrowsPastItsPages) {
  for (const size_t padding : {size_t{4000000}, size_t{13000000}}) {
    for (const int children : {70000, 2000000}) {
      std::string text = "<r a=\"1\">";
      text.append(padding, ' ');
      for (int i = 0; i < children; ++i) text += "<c/>";
      text += "</r>";
      CXmlDoc doc;
      ASSERT_TRUE(doc.SetText(text.c_str())) << padding << " " << children;
      EXPECT_EQ(doc.NextFree(), static_cast<uint32_t>(children) + 2);
      EXPECT_EQ(kivtest::CheckInvariants(doc), "");
      ASSERT_TRUE(doc.FindElement("r"));
      ASSERT_TRUE(doc.EnterElement());
      int n = 0;
      while (doc.FindElement("c")) ++n;
      EXPECT_EQ(n, children);
      EXPECT_TRUE(doc.SetText(text.c_str()));
      EXPECT_EQ(doc.NextFree(), static_cast<uint32_t>(children) + 2);
    }
  }
}

TEST_F(XmlParseTest, TableGrowsDuringParse) {
  std::string text = "<r>";
  for (int i = 0; i < 200000; ++i) text += "<c/>";
  text += "</r>";
  CXmlDoc doc;
  ASSERT_TRUE(doc.SetText(text.c_str()));
  EXPECT_EQ(doc.NextFree(), 200002u);
  EXPECT_GE(doc.TableCapacity(), 200002u);
  ASSERT_TRUE(doc.FindElement("r"));
  ASSERT_TRUE(doc.EnterElement());
  int n = 0;
  while (doc.FindElement("c")) ++n;
  EXPECT_EQ(n, 200000);
  // A second parse reuses the table: the capacity never shrinks.
  const uint32_t capacity = doc.TableCapacity();
  EXPECT_TRUE(doc.SetText("<a/>"));
  EXPECT_EQ(doc.TableCapacity(), capacity);
  EXPECT_EQ(doc.NextFree(), 2u);
}

TEST_F(XmlParseTest, DeepNestingNeedsNoStack) {
  const int depth = 1000000;
  std::string text;
  text.reserve(depth * 7);
  for (int i = 0; i < depth; ++i) text += "<a>";
  for (int i = 0; i < depth; ++i) text += "</a>";
  {
    CXmlDoc doc;
    ASSERT_TRUE(doc.SetText(text.c_str()));
    int levels = 0;
    while (doc.FindElement("a")) {
      ++levels;
      doc.EnterElement();
    }
    EXPECT_EQ(levels, depth);
    EXPECT_TRUE(doc.AddElement("b", "x"));
    EXPECT_EQ(kivtest::CheckInvariants(doc), "");
    EXPECT_EQ(doc.Record(0)->length, text.size() + 12);
  }
  // Unended, a million deep: every element is closed at its start tag.
  text.resize(depth * 3);
  CXmlDoc doc;
  EXPECT_FALSE(doc.SetText(text.c_str()));
  EXPECT_STREQ(doc.ErrorText(), "Root element has sibling");
  int roots = 0;
  while (doc.FindElement("a")) ++roots;
  EXPECT_EQ(roots, depth);
}

// End tags are matched through an index of the open names on a deep stack;
// both searches must close the same elements.
TEST_F(XmlParseTest, IndexedEndTagSearchAgreesWithTheLinearOne) {
  const char* names[] = {"a",   "b",   "a=1", "a[2]",  "ab",     "\x81[", "\x81", "a ",
                         "]",   "a=",  "a[y", "a[x",   "a[x]",   "a==",   "a[",   "a]",
                         "a]b", "a/b", "aa",  "\x81/", "\x81 b", "\x81=", "a=[",  "a=1=2"};
  const size_t count = sizeof names / sizeof names[0];
  std::mt19937 rng(5);
  for (int round = 0; round < 600; ++round) {
    std::string text;
    for (int k = 0; k < 200; ++k) {
      const char* name = names[rng() % count];
      switch (rng() % 8) {
        case 0:
        case 1:
        case 2:
          text += std::string("</") + name + ">";
          break;
        case 3:
          text += std::string("<") + name + "/>x";
          break;
        default:
          text += std::string("<") + name + ">";
          break;
      }
    }
    CXmlDoc linear, indexed, late;
    SetOpenTagIndexDepthForTesting(SIZE_MAX);
    linear.SetText(text.c_str());
    SetOpenTagIndexDepthForTesting(0);  // built at the first search
    indexed.SetText(text.c_str());
    SetOpenTagIndexDepthForTesting(8);  // built with tags open and to come
    late.SetText(text.c_str());
    SetOpenTagIndexDepthForTesting(64);
    ASSERT_EQ(kivtest::Tree(indexed), kivtest::Tree(linear)) << text;
    ASSERT_STREQ(indexed.ErrorText(), linear.ErrorText()) << text;
    ASSERT_EQ(kivtest::Tree(late), kivtest::Tree(linear)) << text;
    ASSERT_STREQ(late.ErrorText(), linear.ErrorText()) << text;
    ASSERT_EQ(kivtest::CheckInvariants(indexed), "") << text;
  }
}

// A million open elements of one base and a million end tags that share the
// base but close none of them: a search that visits every open name of the
// same base makes some 10^12 comparisons per document; the index visits only
// names that really match.
TEST_F(XmlParseTest, EndTagsOfTheSameBaseUnderManyOpenNames) {
  const int depth = 1000000;
  struct Case {
    const char* open;
    std::vector<const char*> unmatched;
  } cases[] = {
      {"a", {"a=", "a[", "a]x", "a=1"}},
      {"a[x", {"a[y", "a[", "a[x=", "a[xx", "a=", "a[x]"}},
  };
  for (const Case& c : cases) {
    const std::string open = std::string("<") + c.open + ">";
    const std::string close = std::string("</") + c.open + ">";
    std::string text;
    text.reserve(depth * (open.size() + close.size() + 8));
    for (int i = 0; i < depth; ++i) text += open;
    for (int i = 0; i < depth; ++i) {
      text += std::string("</") + c.unmatched[i % c.unmatched.size()] + ">";
    }
    for (int i = 0; i < depth; ++i) text += close;
    CXmlDoc doc;
    EXPECT_FALSE(doc.SetText(text.c_str(), text.size()));
    const std::string expected = std::string("No start tag for end tag '") + c.unmatched[0] +
                                 "' at offset " + std::to_string(depth * open.size());
    EXPECT_EQ(doc.ErrorText(), expected);
    int levels = 0;
    while (doc.FindElement()) {
      ++levels;
      doc.EnterElement();
    }
    EXPECT_EQ(levels, depth);
    EXPECT_EQ(kivtest::CheckInvariants(doc), "");
  }
}

TEST_F(XmlParseTest, ManyUnmatchedEndTagsUnderADeepStack) {
  // 20,000 open elements and 20,000 end tags that close none of them, then
  // the end tags that close them all.
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "<a>";
  for (int i = 0; i < 20000; ++i) text += "</b>";
  for (int i = 0; i < 20000; ++i) text += "</a>";
  CXmlDoc doc;
  EXPECT_FALSE(doc.SetText(text.c_str()));
  EXPECT_STREQ(doc.ErrorText(), "No start tag for end tag 'b' at offset 60000");
  int depth = 0;
  while (doc.FindElement("a")) {
    ++depth;
    doc.EnterElement();
  }
  EXPECT_EQ(depth, 20000);
  EXPECT_EQ(kivtest::CheckInvariants(doc), "");
}

// Past the element limit the document is ill-formed: the scan stops at the
// element that is one too many and says so.
TEST_F(XmlParseTest, ElementLimit) {
  CXmlDoc doc;
  XmlDocLimits::SetElementLimit(doc, 3);
  EXPECT_TRUE(doc.SetText("<r><a/><b></b></r>"));
  EXPECT_FALSE(doc.SetText("<r><a/><b><c/></b></r>"));
  EXPECT_STREQ(doc.ErrorText(), "Element at offset 10 exceeds the limit of 3 elements");
  EXPECT_EQ(doc.NextFree(), 4u);
  EXPECT_EQ(kivtest::Tree(doc), "r!,a,b!");
  EXPECT_EQ(kivtest::CheckInvariants(doc), "");
  // The message stays, whatever else the text holds.
  EXPECT_FALSE(doc.SetText("<a/><a/><a/><a/><a/>"));
  EXPECT_STREQ(doc.ErrorText(), "Element at offset 12 exceeds the limit of 3 elements");
  EXPECT_FALSE(doc.SetText("<r><x></y><a/><b/><c/></r>"));
  EXPECT_STREQ(doc.ErrorText(), "Element at offset 14 exceeds the limit of 3 elements");
  // Editing cannot go past it either.
  ASSERT_TRUE(doc.SetText("<r><a/></r>"));
  ASSERT_TRUE(doc.FindElement("r"));
  EXPECT_TRUE(doc.AddChildElement("b"));
  EXPECT_FALSE(doc.AddChildElement("c"));
  EXPECT_FALSE(doc.AddElement("d"));
  EXPECT_EQ(kivtest::Tree(doc), "r(a,b)");
}

// The limit itself: one element more than XmlElementTable::kMaxElements.
// About 300 MB for the records and a 32 MB text, so not under the sanitizers.
TEST_F(XmlParseTest, ElementLimitOfTheLibrary) {
  if (std::getenv("KIV_SANITIZED") != nullptr) GTEST_SKIP() << "too large under a sanitizer";
  const uint32_t limit = XmlElementTable::kMaxElements;
  EXPECT_GE(limit, 8000000u);  // far above a real list's 2.6 million
  std::string text = "<r>";
  text.reserve(4 * static_cast<size_t>(limit) + 8);
  for (uint32_t i = 0; i < limit; ++i) text += "<a/>";
  text += "</r>";
  CXmlDoc doc;
  EXPECT_FALSE(doc.SetText(text.c_str(), text.size()));
  const std::string expected = "Element at offset " + std::to_string(text.size() - 8) +
                               " exceeds the limit of " + std::to_string(limit) + " elements";
  EXPECT_EQ(doc.ErrorText(), expected);
  EXPECT_EQ(doc.NextFree(), limit + 1);
  EXPECT_LE(doc.TableCapacity(), limit + 1 + XmlElementTable::kSegmentSize);
}

TEST_F(XmlParseTest, SetTextCopiesAndAcceptsNull) {
  CXmlDoc doc;
  std::string text = "<a>x</a>";
  ASSERT_TRUE(doc.SetText(text.c_str()));
  text[3] = 'y';
  ASSERT_TRUE(doc.FindElement());
  EXPECT_EQ(doc.GetElementText(), "x");
  EXPECT_FALSE(doc.SetText(nullptr));
  EXPECT_STREQ(doc.ErrorText(), "Empty document");
  // Its own text given back.
  ASSERT_TRUE(doc.SetText("<a>z</a>"));
  EXPECT_TRUE(doc.SetText(doc.DocText()));
  EXPECT_STREQ(doc.DocText(), "<a>z</a>");
}

// The text read in place or taken over parses exactly as the copied one.
TEST_F(XmlParseTest, BorrowedAndAdoptedTextsParseAsCopies) {
  const char* const texts[] = {
      "<a b='1'><c>x&amp;y</c><d/></a>",  "<a><b></a>",    "<a/><b/>", "",
      "<r>\xb2\xe2<x n='\xca\xd4'/></r>", "<r><a x='\x81", "x<?><a/>",
  };
  for (const char* t : texts) {
    CXmlDoc copied, borrowed, adopted;
    const bool ok = copied.SetText(t);
    const size_t n = std::strlen(t);
    char* buffer = static_cast<char*>(std::malloc(n + 1));
    ASSERT_NE(buffer, nullptr);
    std::memcpy(buffer, t, n + 1);
    EXPECT_EQ(borrowed.BorrowText(t), ok) << t;
    EXPECT_EQ(adopted.AdoptText(buffer, n), ok) << t;
    for (CXmlDoc* d : {&borrowed, &adopted}) {
      EXPECT_STREQ(d->ErrorText(), copied.ErrorText()) << t;
      EXPECT_EQ(kivtest::Tree(*d), kivtest::Tree(copied)) << t;
      EXPECT_EQ(d->DocLength(), n) << t;
      EXPECT_EQ(kivtest::CheckInvariants(*d), "") << t;
    }
    if (n != 0) {
      EXPECT_EQ(borrowed.DocText(), t);  // no copy
    }
  }
  CXmlDoc doc;
  EXPECT_FALSE(doc.AdoptText(nullptr, 0));
  EXPECT_STREQ(doc.ErrorText(), "Empty document");
  EXPECT_FALSE(doc.BorrowText(nullptr));
  EXPECT_STREQ(doc.ErrorText(), "Empty document");
}

// An edit of a borrowed text works on a copy; the caller's text stays as it was.
TEST_F(XmlParseTest, EditingABorrowedTextCopiesItFirst) {
  const std::string original = "<a><b/></a>";
  std::string text = original;
  CXmlDoc doc;
  ASSERT_TRUE(doc.BorrowText(text.c_str(), text.size()));
  ASSERT_TRUE(doc.FindElement("a"));
  ASSERT_TRUE(doc.AddChildElement("c", "v"));
  EXPECT_EQ(text, original);
  EXPECT_NE(doc.DocText(), text.c_str());
  CXmlDoc reference;
  ASSERT_TRUE(reference.SetText(original.c_str()));
  ASSERT_TRUE(reference.FindElement("a"));
  ASSERT_TRUE(reference.AddChildElement("c", "v"));
  EXPECT_STREQ(doc.DocText(), reference.DocText());
  // An adopted buffer grows in place with the edits.
  char* buffer = static_cast<char*>(std::malloc(original.size() + 1));
  ASSERT_NE(buffer, nullptr);
  std::memcpy(buffer, original.c_str(), original.size() + 1);
  CXmlDoc adopted;
  ASSERT_TRUE(adopted.AdoptText(buffer, original.size()));
  ASSERT_TRUE(adopted.FindElement("a"));
  ASSERT_TRUE(adopted.AddChildElement("c", "v"));
  EXPECT_STREQ(adopted.DocText(), reference.DocText());
  // Loading another text lets the borrowed one go.
  ASSERT_TRUE(doc.BorrowText(text.c_str()));
  ASSERT_TRUE(doc.SetText("<z/>"));
  EXPECT_STREQ(doc.DocText(), "<z/>");
  EXPECT_EQ(text, original);
}

// A failed copy before the first edit changes nothing.
TEST_F(XmlParseTest, BorrowedTextWithoutMemoryForTheCopy) {
  const std::string text = "<a><b/></a>";
  CXmlDoc doc;
  ASSERT_TRUE(doc.BorrowText(text.c_str()));
  ASSERT_TRUE(doc.FindElement("a"));
  kivxml::FailAllocationsAfter(0);
  const bool added = doc.AddChildElement("c");
  kivxml::FailAllocationsAfter(-1);
  EXPECT_FALSE(added);
  EXPECT_STREQ(doc.DocText(), text.c_str());
  EXPECT_EQ(kivtest::CheckInvariants(doc), "");
  EXPECT_TRUE(doc.AddChildElement("c"));
  CXmlDoc reference;
  ASSERT_TRUE(reference.SetText(text.c_str()));
  ASSERT_TRUE(reference.FindElement("a"));
  ASSERT_TRUE(reference.AddChildElement("c"));
  EXPECT_STREQ(doc.DocText(), reference.DocText());
}

TEST_F(XmlParseTest, OutOfMemoryIsAFailedParse) {
  std::string text = "<r>";
  for (int i = 0; i < 100; ++i) text += "<c a='1'/>";
  text += "</r>";
  CXmlDoc reference;
  ASSERT_TRUE(reference.SetText(text.c_str()));
  // Fail each allocation in turn: the parse fails cleanly or succeeds.
  for (long k = 0; k < 12; ++k) {
    CXmlDoc doc;
    kivxml::FailAllocationsAfter(k);
    const bool ok = doc.SetText(text.c_str());
    kivxml::FailAllocationsAfter(-1);
    if (!ok) {
      EXPECT_STREQ(doc.ErrorText(), "Out of memory") << k;
      EXPECT_FALSE(doc.FindElement());
      EXPECT_FALSE(doc.AddChildElement("x"));
    } else {
      EXPECT_EQ(kivtest::Tree(doc), kivtest::Tree(reference));
    }
    EXPECT_EQ(kivtest::CheckInvariants(doc), "") << k;
    // The document works again once memory is back.
    EXPECT_TRUE(doc.SetText(text.c_str()));
  }
}

}  // namespace
