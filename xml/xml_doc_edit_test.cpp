// Editing: the exact text that adding elements and setting attributes writes,
// the records kept in step, and edits that must be refused.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/testing/temp_prefix.h"
#include "xml/xml_alloc.h"
#include "xml/xml_doc.h"
#include "xml/xml_test_support.h"
#include "xml/xml_text.h"

namespace {

constexpr char kDecl[] = "<?xml version=\"1.0\" encoding=\"GB18030\" ?>";

class XmlEditTest : public ::testing::Test {
 protected:
  std::string Text() const { return std::string(doc_.DocText(), doc_.DocLength()); }

  // Constructed before doc_ and destroyed after it, as member order sets. In code page 936 a byte
  // pair such as 0xD6 0xD0 is one character.
  kivtest::TempPrefix prefix_{936};
  CXmlDoc doc_;
};

TEST_F(XmlEditTest, BuildingAComposedList) {
  EXPECT_FALSE(doc_.SetText(kDecl));
  ASSERT_TRUE(doc_.AddElement("Channels"));
  EXPECT_EQ(Text(), std::string(kDecl) + "<Channels/>\r\n");
  // The root has no child position, so entering it leaves no current element and Channels as the
  // parent. AddElement then writes inside Channels, whose empty tag is rewritten as a start and an
  // end tag.
  ASSERT_TRUE(doc_.EnterElement());
  ASSERT_TRUE(doc_.AddElement("Channel"));
  ASSERT_TRUE(doc_.AddChildElement("ID", 5));
  EXPECT_EQ(Text(), std::string(kDecl) +
                        "<Channels>\r\n<Channel>\r\n<ID>5</ID>\r\n</Channel>\r\n</Channels>\r\n");
  EXPECT_EQ(kivtest::CheckInvariants(doc_), "");
  ASSERT_TRUE(doc_.AddChildElement("Name", "\xd6\xd0\xce\xc4"));
  // The first Channel is still current because AddChildElement moved only the child position, so
  // the second one becomes its next sibling rather than its child.
  ASSERT_TRUE(doc_.AddElement("Channel"));
  ASSERT_TRUE(doc_.AddChildElement("ID", -6));
  EXPECT_EQ(Text(), std::string(kDecl) +
                        "<Channels>\r\n<Channel>\r\n<ID>5</ID>\r\n<Name>\xd6\xd0\xce\xc4</Name>\r\n"
                        "</Channel>\r\n<Channel>\r\n<ID>-6</ID>\r\n</Channel>\r\n</Channels>\r\n");
  EXPECT_EQ(kivtest::CheckInvariants(doc_), "");
  EXPECT_EQ(kivtest::Tree(doc_), "Channels(Channel(ID,Name),Channel(ID))");
}

TEST_F(XmlEditTest, ProgrammeAttributes) {
  ASSERT_TRUE(doc_.SetText("<Channel/>"));
  ASSERT_TRUE(doc_.FindElement());
  ASSERT_TRUE(doc_.AddChildElement("pro", nullptr));
  ASSERT_TRUE(doc_.SetChildAttribute("duration", 30));
  ASSERT_TRUE(doc_.SetChildAttribute("name", "a\"b"));
  EXPECT_EQ(Text(), "<Channel>\r\n<pro duration=\"30\" name=\"a&quot;b\"/>\r\n</Channel>");
  EXPECT_EQ(doc_.GetChildAttribute("name"), "a\"b");
  EXPECT_EQ(kivtest::CheckInvariants(doc_), "");
}

TEST_F(XmlEditTest, IntegersAreWrittenInDecimal) {
  const struct {
    int value;
    const char* text;
  } cases[] = {
      {0, "0"}, {7, "7"}, {-1, "-1"}, {2147483647, "2147483647"}, {-2147483647 - 1, "-2147483648"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(doc_.SetText("<r/>"));
    ASSERT_TRUE(doc_.FindElement());
    ASSERT_TRUE(doc_.AddChildElement("i", c.value));
    ASSERT_TRUE(doc_.SetChildAttribute("v", c.value));
    EXPECT_EQ(Text(), std::string("<r>\r\n<i v=\"") + c.text + "\">" + c.text + "</i>\r\n</r>");
  }
}

TEST_F(XmlEditTest, Escaping) {
  ASSERT_TRUE(doc_.SetText("<r/>"));
  ASSERT_TRUE(doc_.FindElement());
  // In text the quotes stay as they are; in an attribute value they become references. An & is
  // escaped even where it already begins a reference: &amp; is written as &amp;amp;, and one
  // decoding pass gives &amp; back.
  ASSERT_TRUE(doc_.AddChildElement("v", "a<b&c>d\"e'&amp;"));
  ASSERT_TRUE(doc_.SetChildAttribute("x", "a<b&c>d\"e'"));
  EXPECT_EQ(Text(),
            "<r>\r\n<v x=\"a&lt;b&amp;c&gt;d&quot;e&apos;\">a&lt;b&amp;c&gt;d\"e'&amp;amp;</v>\r\n"
            "</r>");
  ASSERT_TRUE(doc_.EnterElement());  // the child becomes current
  EXPECT_EQ(doc_.GetElementText(), "a<b&c>d\"e'&amp;");
  EXPECT_EQ(doc_.GetAttribute("x"), "a<b&c>d\"e'");
}

// An empty tag loses its slash and gains an end tag, an unended one gains an end tag, and a line
// break goes before the child. A parent that already holds text or a blank keeps it, and the child
// goes right before the end tag with no break in front.
TEST_F(XmlEditTest, ParentsWithoutContentAreRewritten) {
  struct {
    const char* before;
    const char* after;
  } cases[] = {
      {"<p/>", "<p>\r\n<n/>\r\n</p>"},
      {"<p a='1' />", "<p a='1' >\r\n<n/>\r\n</p>"},
      {"<p></p>", "<p>\r\n<n/>\r\n</p>"},
      {"<p>", "<p>\r\n<n/>\r\n</p>"},  // unended, from an ill-formed text
      {"<p x='1'>", "<p x='1'>\r\n<n/>\r\n</p>"},
      {"<p> </p>", "<p> <n/>\r\n</p>"},
      {"<p>t</p>", "<p>t<n/>\r\n</p>"},
  };
  for (const auto& c : cases) {
    // The result is not checked because the list has ill-formed texts; p gets a record even so.
    doc_.SetText(c.before);
    ASSERT_TRUE(doc_.FindElement("p")) << c.before;
    ASSERT_TRUE(doc_.AddChildElement("n")) << c.before;
    EXPECT_EQ(Text(), c.after) << c.before;
    EXPECT_EQ(kivtest::CheckInvariants(doc_), "") << c.before;
    EXPECT_EQ(doc_.Record(doc_.CurrentPosition())->flags, 0u) << c.before;
    EXPECT_EQ(doc_.TagName(doc_.ChildPosition()), "n");
    // The rewritten text parses to the same tree.
    CXmlDoc again;
    EXPECT_TRUE(again.SetText(doc_.DocText())) << c.before;
    EXPECT_EQ(kivtest::Tree(again), "p(n)");
  }
}

// StartTagNameEnd stops at white space, '/' or '>', while TagNameEnd also stops at a backslash,
// '?' or '='. In the first text they give offsets 4 and 2, and an end tag built from the shorter
// name would not close the element.
TEST_F(XmlEditTest, RewrittenEndTagRepeatsTheParsedName) {
  // The finders read "a" here, but the end tag must repeat the whole name.
  for (const char* text : {"<a\\b/>", "<a?b></a?b>", "<a=b>"}) {
    doc_.SetText(text);
    ASSERT_TRUE(doc_.FindElement()) << text;
    ASSERT_TRUE(doc_.AddChildElement("n")) << text;
    CXmlDoc again;
    EXPECT_TRUE(again.SetText(doc_.DocText())) << doc_.DocText();
    EXPECT_EQ(kivtest::CheckInvariants(doc_), "") << text;
  }
  EXPECT_STREQ(doc_.DocText(), "<a=b>\r\n<n/>\r\n</a=b>");
}

TEST_F(XmlEditTest, HalfCharacterAtTheEndOfAValue) {
  ASSERT_TRUE(doc_.SetText("<r/>"));
  ASSERT_TRUE(doc_.FindElement());
  // 0xCE is a lead byte with no second byte. Written raw it would pair with the '<' or the closing
  // quote after it and hide that delimiter from the parser, so it goes out as &#206; (0xCE is
  // 206), which decodes to the single byte again. The complete pair before it is written as it
  // stands.
  ASSERT_TRUE(doc_.AddChildElement("n", "\xd6\xd0\xce"));
  ASSERT_TRUE(doc_.SetChildAttribute("x", "\xce"));
  EXPECT_STREQ(doc_.DocText(), "<r>\r\n<n x=\"&#206;\">\xd6\xd0&#206;</n>\r\n</r>");
  CXmlDoc again;
  ASSERT_TRUE(again.SetText(doc_.DocText()));
  ASSERT_TRUE(again.FindChildElement("n"));
  EXPECT_EQ(again.GetChildAttribute("x"), "\xce");
  ASSERT_TRUE(again.EnterElement());
  EXPECT_EQ(again.GetElementText(), "\xd6\xd0\xce");
}

// The new element goes after the child position, or after the last child when there is none. White
// space is passed over when it runs up to the next tag, as in the fourth case; in the third case
// text follows the blank, so n goes directly behind a.
TEST_F(XmlEditTest, InsertionPointsAndWhitespace) {
  struct {
    const char* before;
    int afterChild;  // 0: no child position; k: after the k-th child
    const char* after;
  } cases[] = {
      {"<r>\r\n<a/>\r\n  </r>", 1, "<r>\r\n<a/>\r\n  <n/>\r\n</r>"},
      {"<r>\r\n<a/>\r\n  </r>", 0, "<r>\r\n<a/>\r\n  <n/>\r\n</r>"},
      {"<r><a/> x <b/></r>", 1, "<r><a/><n/>\r\n x <b/></r>"},
      {"<r><a/>\r\n<b/></r>", 1, "<r><a/>\r\n<n/>\r\n<b/></r>"},
      {"<r><a/><b/></r>", 0, "<r><a/><b/><n/>\r\n</r>"},
  };
  for (const auto& c : cases) {
    doc_.SetText(c.before);
    ASSERT_TRUE(doc_.FindElement("r"));
    // The first call takes the first child and each later one its next sibling, so k calls stop at
    // the k-th.
    for (int k = 0; k < c.afterChild; ++k) ASSERT_TRUE(doc_.FindChildElement());
    ASSERT_TRUE(doc_.AddChildElement("n"));
    EXPECT_EQ(Text(), c.after) << c.before;
    EXPECT_EQ(kivtest::CheckInvariants(doc_), "") << c.before;
  }
  // At the document level the new element follows the text at once; after
  // the root, trailing white space up to the end is passed over.
  doc_.SetText("<r/>\r\n \r\n");
  ASSERT_TRUE(doc_.FindElement());
  ASSERT_TRUE(doc_.AddElement("s"));
  EXPECT_EQ(Text(), "<r/>\r\n \r\n<s/>\r\n");
  EXPECT_EQ(kivtest::CheckInvariants(doc_), "");
}

TEST_F(XmlEditTest, InsertingInTheMiddleShiftsWhatFollows) {
  ASSERT_TRUE(doc_.SetText("<r><a x='1'><b y='2'/></a><c z='3'><d w='4'>t</d></c></r>"));
  ASSERT_TRUE(doc_.FindElement("r"));
  ASSERT_TRUE(doc_.EnterElement());
  ASSERT_TRUE(doc_.FindElement("a"));
  // The inserted text is 10 bytes long with its line break, so c moves from offset 26 to 36, and
  // the records of c and d must follow.
  ASSERT_TRUE(doc_.AddElement("m", "v"));
  // This edits a, which lies before the current element, by its position. The value grows from 1
  // to 3 bytes, which moves b, m, c and d by 2 while a keeps its start.
  ASSERT_TRUE(doc_.SetAttribute(doc_.Record(doc_.CurrentPosition())->prevSibling, "x", "one"));
  EXPECT_EQ(Text(), "<r><a x=\"one\"><b y='2'/></a><m>v</m>\r\n<c z='3'><d w='4'>t</d></c></r>");
  EXPECT_EQ(kivtest::CheckInvariants(doc_), "");
  ASSERT_TRUE(doc_.FindElement("c"));
  EXPECT_EQ(doc_.GetAttribute("z"), "3");
  ASSERT_TRUE(doc_.FindChildElement("d"));
  EXPECT_EQ(doc_.GetChildAttribute("w"), "4");
  ASSERT_TRUE(doc_.EnterElement());
  EXPECT_EQ(doc_.GetElementText(), "t");
}

// A new attribute goes after the last one, or after the tag name, and before a blank that precedes
// the end of the tag. An existing value is replaced together with its quotes, so spacing around
// '=' survives. Of two equal names the first is changed, which is also the one that reading finds.
TEST_F(XmlEditTest, SettingAttributes) {
  struct {
    const char* before;
    const char* name;
    const char* value;
    const char* after;
  } cases[] = {
      {"<a/>", "n", "x", "<a n=\"x\"/>"},
      {"<a />", "n", "x", "<a n=\"x\" />"},
      {"<a>t</a>", "n", "x", "<a n=\"x\">t</a>"},
      {"<a n='old'/>", "n", "x", "<a n=\"x\"/>"},
      {"<a n=old m='2'/>", "n", "", "<a n=\"\" m='2'/>"},
      {"<a n = 'longer value'/>", "n", "y", "<a n = \"y\"/>"},
      {"<a m='1'/>", "n", "x", "<a m='1' n=\"x\"/>"},
      {"<a sel>t</a>", "sel", "1", "<a sel=\"1\">t</a>"},
      {"<a x='1' x='2'/>", "x", "3", "<a x=\"3\" x='2'/>"},
      {"<a n='1'/>", "n", nullptr, "<a n=\"\"/>"},
  };
  for (const auto& c : cases) {
    // The element z behind the edited tag shows whether later records moved with the text:
    // replacing 'longer value' by y takes out 11 bytes before it.
    doc_.SetText((std::string("<r>") + c.before + "<z q='1'/></r>").c_str());
    ASSERT_TRUE(doc_.FindChildElement()) << c.before;
    ASSERT_TRUE(doc_.SetChildAttribute(c.name, c.value)) << c.before;
    EXPECT_EQ(Text(), std::string("<r>") + c.after + "<z q='1'/></r>") << c.before;
    EXPECT_EQ(doc_.GetChildAttribute(c.name), c.value ? c.value : "") << c.before;
    EXPECT_EQ(kivtest::CheckInvariants(doc_), "") << c.before;
    ASSERT_TRUE(doc_.FindChildElement("z"));
    EXPECT_EQ(doc_.GetChildAttribute("q"), "1") << c.before;
  }
}

// Setting attributes one after another reads the tag once and keeps what it
// read in step; every value must read as a fresh parse of the text reads it.
TEST_F(XmlEditTest, AttributeSequencesReadLikeAFreshParse) {
  const char* tags[] = {"<p/>",       "<p x=1/>",      "<p x=>",          "<p sel>",
                        "<p y x z/>", "<p x='1'y=2>",  "<p \"q\">",       "<p x= 'a' >",
                        "<p a=b=c>",  "<p xy='1' x/>", "<p x= y=\"1\"/>", "<p ' '/>",
                        "<p?x/>",     "<p x=/>",       "<p x='1'/ >",     "<p a=\"1\"\x81/>",
                        "<p \t/>"};
  const size_t tagCount = sizeof tags / sizeof tags[0];
  const char* names[] = {"x", "y", "xy", "n", "a b", "\x95\x5c", "z"};
  const char* values[] = {"", "1", "a\"b", "\xd6\xd0", "&amp;", "\xce"};
  std::mt19937 rng(99);
  for (int round = 0; round < 400; ++round) {
    const std::string start = std::string("<r>") + tags[rng() % tagCount] + "<q a='1'/></r>";
    // Some of the tags are ill-formed and may make SetText return false. Record 0 is the document
    // level, so a next free index above 2 means that r and p have records and the round can go on.
    ASSERT_TRUE(doc_.SetText(start.c_str()) || doc_.NextFree() > 2) << start;
    ASSERT_TRUE(doc_.FindChildElement("p")) << start;
    for (int step = 0; step < 8; ++step) {
      const char* name = names[rng() % 7];
      if (rng() % 3 == 0) doc_.GetChildAttribute(names[rng() % 7]);
      // A refusal is a valid outcome here, as when z is set on the tag where x= takes y="1"/ as
      // its value, so only edits that went through are compared.
      if (!doc_.SetChildAttribute(name, values[rng() % 6])) continue;
      ASSERT_EQ(kivtest::CheckInvariants(doc_), "") << doc_.DocText();
      CXmlDoc fresh;
      fresh.SetText(doc_.DocText());
      ASSERT_EQ(kivtest::Tree(fresh), kivtest::Tree(doc_)) << start << " -> " << doc_.DocText();
      ASSERT_TRUE(fresh.FindChildElement("p"));
      for (const char* other : names) {
        ASSERT_EQ(doc_.GetChildAttribute(other), fresh.GetChildAttribute(other))
            << start << " -> " << doc_.DocText() << " reading " << other;
      }
      ASSERT_TRUE(fresh.FindChildElement("q"));
      ASSERT_EQ(fresh.GetChildAttribute("a"), "1");
    }
  }
}

TEST_F(XmlEditTest, RefusedEditsChangeNothing) {
  ASSERT_TRUE(doc_.SetText("<r><a/></r>"));
  const std::string before = Text();
  EXPECT_FALSE(doc_.AddChildElement("x", "1"));  // no current element
  EXPECT_FALSE(doc_.SetChildAttribute("x", 1));  // no child element
  ASSERT_TRUE(doc_.FindElement("r"));
  EXPECT_FALSE(doc_.SetChildAttribute("x", "1"));
  EXPECT_FALSE(doc_.AddChildElement(nullptr, "1"));
  EXPECT_FALSE(doc_.AddChildElement("", "1"));
  EXPECT_FALSE(doc_.AddElement(nullptr));
  EXPECT_FALSE(doc_.SetAttribute(doc_.CurrentPosition(), "", "1"));
  // Position 0 is the document level and has no tag; 999 is past the last record.
  EXPECT_FALSE(doc_.SetAttribute(0, "x", "1"));
  EXPECT_FALSE(doc_.SetAttribute(999, "x", "1"));
  // An end tag longer than a record holds.
  const std::string longName(1021, 'n');
  // The end tag is the name plus 3 bytes, so a name of 1,021 bytes gives 1,024 and one of 1,020
  // gives 1,023, which is still accepted.
  EXPECT_FALSE(doc_.AddChildElement(longName.c_str(), "v"));
  EXPECT_EQ(Text(), before);
  EXPECT_EQ(doc_.ChildPosition(), 0u);
  EXPECT_EQ(kivtest::CheckInvariants(doc_), "");
  // Without a value it fits, and a name of 1,020 bytes may take one.
  EXPECT_TRUE(doc_.AddChildElement(longName.c_str()));
  EXPECT_TRUE(doc_.AddChildElement(longName.substr(1).c_str(), "v"));
  // A start tag may not outgrow its 22 bits.
  const std::string huge((1u << 22), 'v');
  // The value alone has 4,194,304 bytes, one more than the largest number 22 bits can hold.
  EXPECT_FALSE(doc_.SetChildAttribute("big", huge.c_str()));
  EXPECT_EQ(kivtest::CheckInvariants(doc_), "");
}

// Edits that would make the text parse to another tree are refused.
TEST_F(XmlEditTest, EditsThatWouldChangeTheStructureAreRefused) {
  struct {
    const char* tag;  // the child of <r>
    const char* name;
  } attributes[] = {
      {"<a x= y=\"1\"/>", "z"},  // the tokens end after the '/' of "/>"
      {"<a x= y=\"1\"/>", "x"},  // its value token swallows the '/'
      {"<a?b/>", "n"},           // would land inside the parsed name
  };
  for (const auto& c : attributes) {
    const std::string text = std::string("<r>") + c.tag + "</r>";
    ASSERT_TRUE(doc_.SetText(text.c_str())) << c.tag;
    ASSERT_TRUE(doc_.FindChildElement()) << c.tag;
    EXPECT_FALSE(doc_.SetChildAttribute(c.name, "2")) << c.tag << " " << c.name;
    EXPECT_EQ(Text(), text);
  }
  // Names the parser would not read back whole.
  const char* names[] = {"n\x81", "\xd6\xd0\xce", "1x", " a",   "-",
                         "a/b",   "a>b",          "/",  "a ='", "a\tb"};
  // The first name ends in a lead byte, which would take the '>' or '/' after it as its second
  // byte; in a/b the parser's name would stop at the slash.
  for (const char* name : names) {
    for (const char* value : {static_cast<const char*>(nullptr), "v"}) {
      ASSERT_TRUE(doc_.SetText("<r><c/></r>"));
      ASSERT_TRUE(doc_.FindElement("r"));
      EXPECT_FALSE(doc_.AddChildElement(name, value)) << name;
      ASSERT_TRUE(doc_.FindChildElement("c"));
      // Now c is current and r its parent, so the same name is tried as a sibling of c and as a
      // child of it. A refused child must not leave c split into a start and an end tag.
      ASSERT_TRUE(doc_.EnterElement());
      EXPECT_FALSE(doc_.AddElement(name, value)) << name;
      EXPECT_FALSE(doc_.AddChildElement(name, value)) << name;
      EXPECT_EQ(Text(), "<r><c/></r>") << name;
    }
  }
  // What stays allowed: double-byte names, also with a second byte of '/',
  // '>' or '\\', and punctuation the parser keeps in a name.
  const char* allowed[] = {"\xd6\xd0", "\x81/", "\x81>", "\x95\x5c", "a=b", "a[1]", "_:x"};
  for (const char* name : allowed) {
    ASSERT_TRUE(doc_.SetText("<r/>"));
    ASSERT_TRUE(doc_.FindElement("r"));
    ASSERT_TRUE(doc_.AddChildElement(name, "v")) << name;
    ASSERT_TRUE(doc_.AddChildElement(name)) << name;
    CXmlDoc again;
    ASSERT_TRUE(again.SetText(doc_.DocText())) << name;
    EXPECT_EQ(kivtest::Tree(again), kivtest::Tree(doc_)) << name;
  }
}

TEST_F(XmlEditTest, OutOfMemoryDuringAnEditChangesNothing) {
  for (long k = 0; k < 4; ++k) {
    ASSERT_TRUE(doc_.SetText("<r><a/></r>"));
    ASSERT_TRUE(doc_.FindElement());
    const std::string before = Text();
    const uint32_t used = doc_.NextFree();
    kivxml::FailAllocationsAfter(k);
    bool ok = true;
    // One call adds 209 bytes, so twenty would add 4,180. The check of ok relies on an allocation
    // failing during that growth, before the loop ends.
    for (int i = 0; i < 20 && ok; ++i)
      ok = doc_.AddChildElement("n", std::string(200, 'v').c_str());
    kivxml::FailAllocationsAfter(-1);
    EXPECT_FALSE(ok);
    EXPECT_EQ(kivtest::CheckInvariants(doc_), "") << k;
    // Calls before the failing one may have added their records, so the index can be higher than
    // at the start but not lower.
    EXPECT_GE(doc_.NextFree(), used);
    EXPECT_TRUE(doc_.AddChildElement("after"));
    EXPECT_EQ(kivtest::CheckInvariants(doc_), "") << k;
  }
}

TEST_F(XmlEditTest, TextGrowsByHalfPlus128) {
  XmlText text;
  ASSERT_TRUE(text.Assign("abc", 3));
  EXPECT_EQ(text.Capacity(), 3u);
  // Position 3 is the end of the text, so this appends. The 4 bytes needed exceed the capacity of
  // 3, and the new capacity is 4 + 4 / 2 + 128 = 134.
  ASSERT_TRUE(text.Replace(3, 0, "d", 1));
  EXPECT_EQ(text.Capacity(), 4u + 2 + 128);
  ASSERT_TRUE(text.Replace(0, 1, "", 0));
  EXPECT_STREQ(text.Data(), "bcd");
  EXPECT_EQ(text.Capacity(), 134u);
  // The text has 3 bytes: position 4 is past its end, and in the next call 3 bytes from position 1
  // would reach to 4.
  EXPECT_FALSE(text.Replace(4, 0, "x", 1));
  EXPECT_FALSE(text.Replace(1, 3, "x", 1));
}

// Random edits on random documents: the records must always describe the
// text, and parsing the text again must give the same tree and values.
TEST_F(XmlEditTest, RandomEditsKeepRecordsInStep) {
  std::mt19937 rng(12345);
  const char* names[] = {"a", "b", "pro", "\xd6\xd0"};
  const char* values[] = {nullptr, "", "1", "x<&>\"'", "\xd6\xd0\xce\xc4"};
  for (int round = 0; round < 200; ++round) {
    CXmlDoc doc;
    // Odd rounds start without an element, so the first one has to come from AddElement; even
    // rounds start from text mixed with an empty tag and an element with nothing between its tags.
    doc.SetText(round % 2 ? "<?xml version=\"1.0\"?>" : "<r a='1'>t<b/><c></c></r>");
    for (int step = 0; step < 40; ++step) {
      const char* name = names[rng() % 4];
      const char* value = values[rng() % 5];
      // Results are ignored: a move or an edit may fail for lack of a current or child element,
      // and the records must describe the text either way.
      switch (rng() % 7) {
        case 0:
          doc.AddElement(name, value);
          break;
        case 1:
          doc.AddChildElement(name, value);
          break;
        case 2:
          doc.SetChildAttribute(name, value);
          break;
        case 3:
          doc.EnterElement();
          break;
        case 4:
          doc.LeaveElement();
          break;
        case 5:
          doc.FindChildElement();
          break;
        default:
          doc.FindElement();
          break;
      }
      ASSERT_EQ(kivtest::CheckInvariants(doc), "") << round << ":" << step;
    }
    CXmlDoc again;
    again.SetText(doc.DocText());
    ASSERT_EQ(kivtest::Tree(again), kivtest::Tree(doc)) << doc.DocText();
  }
}

}  // namespace
